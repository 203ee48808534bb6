#include "projects/ProjectEntries.h"

#include "catalogue/MediaReferences.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "transfer/SyncEngine.h"

#include <QDir>
#include <QSqlQuery>
#include <QFileInfo>

namespace vantor {

namespace {

const ProjectKind kBackup{ProjectType::Backup, u"备份", "bf_draft_fold_path"};
const ProjectKind kSync{ProjectType::Sync, u"同步", "tb_draft_fold_path"};

QString btypeOf(ProjectType type)
{
    return QString::fromUtf16(projectKind(type).btype);
}

QString targetColumnOf(ProjectType type)
{
    return QLatin1String(projectKind(type).targetColumn);
}

// Leading and trailing blanks and control characters (everything up to U+0020) removed.
QString trimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// The engine's test on the real folders (links and junctions followed, "." and ".." resolved, each folder compared
// by identity), mapped to the refusals of the text checks. None when the folders cannot be resolved: the text
// checks, which passed, stand, rather than a refusal the file system did not confirm.
FolderRefusal realFolderRefusal(const QString& source, const QString& target)
{
    std::error_code error;
    const platform::Overlap overlap = transfer::FoldersOverlap(toNativePath(source), toNativePath(target), error);
    if (error)
        return FolderRefusal::None;
    switch (overlap) {
    case platform::Overlap::None:
        break;
    case platform::Overlap::Same:
        return FolderRefusal::SameFolder;
    case platform::Overlap::FirstInsideSecond:
        return FolderRefusal::SourceInsideTarget;
    case platform::Overlap::SecondInsideFirst:
        return FolderRefusal::TargetInsideSource;
    }
    return FolderRefusal::None;
}

// Upper case for ASCII letters only; every other character stays as it is.
QString asciiUpper(const QString& text)
{
    QString result = text;
    for (QChar& ch : result) {
        if (ch.unicode() >= u'a' && ch.unicode() <= u'z')
            ch = QChar(char16_t(ch.unicode() - (u'a' - u'A')));
    }
    return result;
}

// The text checks: trimmed texts, ASCII letter case ignored; None when they pass.
FolderRefusal checkProjectFolderTexts(const QString& source, const QString& target)
{
    const QString src = asciiUpper(trimControls(source));
    const QString dst = asciiUpper(trimControls(target));
    if (src == dst)
        return FolderRefusal::SameFolder;
    if (dst.startsWith(src))
        return FolderRefusal::TargetInsideSource;
    if (src.startsWith(dst))
        return FolderRefusal::SourceInsideTarget;
    return FolderRefusal::None;
}

} // namespace

const ProjectKind& projectKind(ProjectType type)
{
    return type == ProjectType::Backup ? kBackup : kSync;
}

QString draftEntryText()
{
    return QStringLiteral("草稿");
}

QString mediaEntryText()
{
    return QStringLiteral("媒体");
}

FolderRefusal checkProjectFolders(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isDir())
        return FolderRefusal::SourceMissing;
    if (!QFileInfo(target).isDir())
        return FolderRefusal::TargetMissing;
    if (const FolderRefusal refusal = checkProjectFolderTexts(source, target); refusal != FolderRefusal::None)
        return refusal;
    // Different texts can still name one folder or nested folders (a link into the source, "..", on Windows '/' for
    // a backslash or a junction), which a mirror would later delete from or copy into itself: ask the real folders.
    return realFolderRefusal(source, target);
}

FolderRefusal checkTargetToCreate(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isDir())
        return FolderRefusal::SourceMissing;
    if (const FolderRefusal refusal = checkProjectFolderTexts(source, target); refusal != FolderRefusal::None)
        return refusal;
    const QString existing = nearestExistingFolder(target);
    if (existing.isEmpty())
        return FolderRefusal::None; // no existing folder above: the creation itself will say why not
    const FolderRefusal real = realFolderRefusal(source, existing);
    return real == FolderRefusal::SameFolder || real == FolderRefusal::TargetInsideSource
               ? FolderRefusal::TargetInsideSource
               : FolderRefusal::None;
}

QString refusalText(FolderRefusal refusal)
{
    switch (refusal) {
    case FolderRefusal::None:
        break;
    case FolderRefusal::SourceMissing:
        return QStringLiteral("源文件夹不存在！");
    case FolderRefusal::TargetMissing:
        return QStringLiteral("目标文件夹不存在！");
    case FolderRefusal::SameFolder:
        return QStringLiteral("源文件夹与目标文件夹不能相同！");
    case FolderRefusal::TargetInsideSource:
        return QStringLiteral("目标文件夹不能是源文件夹的子目录,或文件夹名仅前一部分相同！");
    case FolderRefusal::SourceInsideTarget:
        return QStringLiteral("源文件夹不能是目标文件夹的子目录,或文件夹名仅前一部分相同！");
    }
    return QString();
}

bool refusalNamesTarget(FolderRefusal refusal)
{
    return refusal == FolderRefusal::TargetMissing || refusal == FolderRefusal::SourceInsideTarget;
}

ProjectLookup findProject(Connection& store, ProjectType type, const QString& source, const QString& target,
                          QString* error)
{
    Dataset count;
    const QString query = QStringLiteral("SELECT COUNT(*) AS n FROM tb_draft_info "
                                         "WHERE draft_fold_path_src = ? AND %1 = ? AND btype = ?")
                              .arg(targetColumnOf(type));
    if (!OpenQuery(store, count, query, {source, target, btypeOf(type)}, error))
        return ProjectLookup::Failed;
    bool isNumber = false;
    const qlonglong n = count.recordCount() == 1 ? count.record(0).value(0).toLongLong(&isNumber) : 0;
    if (!isNumber) {
        if (error)
            *error = QStringLiteral("the count of projects could not be read");
        return ProjectLookup::Failed;
    }
    return n > 0 ? ProjectLookup::Exists : ProjectLookup::Absent;
}

bool forEachCopyPlace(Connection& store, ProjectType type, bool withMedia,
                      const std::function<void(const CopyPlaces::Entry&)>& take, QString* error)
{
    const QString statement =
        QStringLiteral("SELECT id, draft_name, draft_fold_path_src, %1, ifdraft FROM tb_draft_info WHERE btype = ?%2")
            .arg(targetColumnOf(type), withMedia ? QString() : QStringLiteral(" AND ifdraft = ?"));
    const QString draftText = draftEntryText();
    const QString mediaText = mediaEntryText();
    SqlParams params{btypeOf(type)};
    if (!withMedia)
        params << draftText;
    return ForEachRow(store, statement, params, [&](const QSqlQuery& row) {
        const QString kind = row.value(4).toString();
        const bool draft = kind == draftText;
        if (!draft && kind != mediaText)
            return; // an entry of no known kind has no copy of its own; the runs refuse it
        const QString source = row.value(2).toString();
        const QString target = row.value(3).toString();
        take({row.value(0).toLongLong(), row.value(1).toString(), source,
              draft ? CopyPlaces::copyFolder(source, target) : target, draft});
    }, error);
}

QString sharedCopyText()
{
    return QStringLiteral("目标文件夹中已有另一草稿的同名副本目录！");
}

QString projectEntryInsert(ProjectType type)
{
    return QStringLiteral("INSERT INTO tb_draft_info (draft_name, draft_fold_path_src, %1, btype, ifdraft) "
                          "VALUES (?, ?, ?, ?, ?)")
        .arg(targetColumnOf(type));
}

SqlParams projectEntryValues(ProjectType type, const QString& draftName, const QString& source, const QString& target,
                             bool draft)
{
    return {draftName, source, target, btypeOf(type), draft ? draftEntryText() : mediaEntryText()};
}

bool insertProjectEntry(Connection& store, ProjectType type, const QString& draftName, const QString& source,
                        const QString& target, bool draft)
{
    return ExecSql(store, projectEntryInsert(type), projectEntryValues(type, draftName, source, target, draft));
}

QString mediaTargetPath(const QString& target, const QString& mediaFile)
{
    const QString fileName = QFileInfo(mediaFile).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? fileName.mid(dot) : QString();
    const QChar sep = QDir::separator();
    return target + sep + QStringLiteral("media") + sep + NewGuidHex() + extension;
}

bool openProjectEntries(Connection& store, ProjectType type, Dataset& entries, QString* error)
{
    // A draft entry before its media entries whatever the store's collation ("媒体" sorts before "草稿" by code
    // point), the media entries in the order they were made.
    const QString query = QStringLiteral("SELECT id, draft_name, draft_fold_path_src, %1 AS target, ifdraft, ifcheck "
                                         "FROM tb_draft_info WHERE btype = ? "
                                         "ORDER BY draft_name, CASE WHEN ifdraft = ? THEN 0 ELSE 1 END, ifdraft, id")
                              .arg(targetColumnOf(type));
    return OpenQuery(store, entries, query, {btypeOf(type), draftEntryText()}, error);
}

bool setProjectChecks(Connection& store, ProjectType type, bool checked)
{
    return ExecSql(store, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE btype = ?"),
                   {checked, btypeOf(type)});
}

bool setEntryCheck(Connection& store, qint64 id, bool checked)
{
    return ExecSql(store, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE id = ?"), {checked, id});
}

} // namespace vantor
