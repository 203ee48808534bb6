/*
 * Finds which draft folders already have a backup or sync project by grouping the matching rows of
 * tb_draft_info under a normalised folder key. readDraftProjects files each row under
 * draftFolderKey, so a lookup has to pass its folder through the same function or it may miss.
 * Rows gather in a local map that replaces the caller's only once the query has succeeded.
 */
#include "catalogue/DraftProtection.h"

#include "projects/ProjectEntries.h"
#include "store/Sql.h"

#include <QDir>
#include <QSqlQuery>

namespace vantor {

bool readDraftProjects(Connection& store, QHash<QString, QList<DraftProject>>& projects, QString* error)
{
    projects.clear();
    const ProjectKind& backup = projectKind(ProjectType::Backup);
    const ProjectKind& sync = projectKind(ProjectType::Sync);
    const QString backupText = QString::fromUtf16(backup.btype);
    const QString syncText = QString::fromUtf16(sync.btype);
    // Each type's target is in its own column; entries of another btype are no project.
    const QString query = QStringLiteral("SELECT draft_fold_path_src, btype, %1, %2 FROM tb_draft_info "
                                         "WHERE ifdraft = ? AND btype IN (?, ?) ORDER BY id")
                              .arg(QLatin1String(backup.targetColumn), QLatin1String(sync.targetColumn));
    QHash<QString, QList<DraftProject>> read;
    const bool ok = ForEachRow(
        store, query, {draftEntryText(), backupText, syncText},
        [&](const QSqlQuery& row) {
            const QString source = row.value(0).toString();
            // A blank source would otherwise file its project under the empty key.
            if (source.trimmed().isEmpty())
                return;
            const bool isBackup = row.value(1).toString() == backupText;
            read[draftFolderKey(source)].append({isBackup ? ProjectType::Backup : ProjectType::Sync,
                                                 row.value(isBackup ? 2 : 3).toString()});
        },
        error);
    if (ok)
        projects = std::move(read);
    return ok;
}

QString draftFolderKey(const QString& folder)
{
    QString key = QDir::toNativeSeparators(folder.trimmed());
    // Roots keep their separator: "/" and "C:\" stay whole, while "D:\a\\" loses both trailing
    // ones and becomes "D:\a".
    while (key.size() > 1 && key.endsWith(QDir::separator()) && !key.endsWith(QStringLiteral(":\\")))
        key.chop(1);
#ifdef Q_OS_WIN
    key = key.toCaseFolded();
#endif
    return key;
}

} // namespace vantor
