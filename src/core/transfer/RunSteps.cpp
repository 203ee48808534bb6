#include "transfer/RunSteps.h"

#include "projects/ProjectEntries.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/SyncEngine.h"

namespace vantor::RunSteps {

namespace {

QString actionText(const std::string& action)
{
    if (action == "copy")
        return QStringLiteral("复制失败");
    if (action == "delete")
        return QStringLiteral("删除失败");
    if (action == "list")
        return QStringLiteral("读取目录失败");
    if (action == "examine")
        return QStringLiteral("查看失败");
    if (action == "create folder")
        return QStringLiteral("建立目录失败");
    if (action == "mirror")
        return QStringLiteral("拒绝同步");
    if (action == "move")
        return QStringLiteral("移动失败");
    return QString::fromStdString(action) + QStringLiteral("失败");
}

} // namespace

QString addSlash(const QString& text)
{
    return fromNativePath(transfer::AddSlash(toNativePath(text).native()));
}

QString dropSlash(const QString& text)
{
    return fromNativePath(transfer::DropSlash(toNativePath(text).native()));
}

QString folderPart(const QString& path)
{
    qsizetype i = path.size();
    while (i > 0 && path.at(i - 1) != u'/' && path.at(i - 1) != u'\\' && path.at(i - 1) != u':')
        --i;
    return path.left(i);
}

QString lastName(const QString& source)
{
    const QString folder = dropSlash(addSlash(source));
    qsizetype i = folder.size();
    while (i > 0 && folder.at(i - 1) != u'/' && folder.at(i - 1) != u'\\' && folder.at(i - 1) != u':')
        --i;
    return folder.mid(i);
}

QString copyFolder(const RunRow& row)
{
    return addSlash(row.target) + lastName(row.source);
}

bool readTickedRows(Connection& store, ProjectType type, bool byCreation, bool draftsOnly, QList<RunRow>& rows,
                    QString* error)
{
    rows.clear();
    const ProjectKind& kind = projectKind(type);
    // The type's target column is a fixed name; every value is bound. By name, the draft entry before its media
    // entries whatever the store's collation ("媒体" sorts before "草稿" by code point).
    const QString order = byCreation ? QStringLiteral("pc_draft_create, id")
                                     : QStringLiteral("draft_name, CASE WHEN ifdraft = ? THEN 0 ELSE 1 END, ifdraft, id");
    const QString statement =
        QStringLiteral("SELECT id, draft_name, draft_fold_path_src, %1 AS target, ifdraft FROM tb_draft_info "
                       "WHERE btype = ? AND ifcheck = ?%2 ORDER BY %3")
            .arg(QLatin1String(kind.targetColumn), draftsOnly ? QStringLiteral(" AND ifdraft = ?") : QString(),
                 order);
    SqlParams params{QString::fromUtf16(kind.btype), true};
    if (draftsOnly)
        params << draftEntryText();
    if (!byCreation)
        params << draftEntryText();
    Dataset dataset;
    if (!OpenQuery(store, dataset, statement, params, error))
        return false;
    for (int i = 0; i < dataset.recordCount(); ++i) {
        RunRow row;
        row.id = dataset.value(i, QStringLiteral("id")).toLongLong();
        row.draftName = dataset.text(i, QStringLiteral("draft_name"));
        row.source = dataset.text(i, QStringLiteral("draft_fold_path_src"));
        row.target = dataset.text(i, QStringLiteral("target"));
        row.draft = dataset.text(i, QStringLiteral("ifdraft")) == draftEntryText();
        rows << row;
    }
    return true;
}

void reportFailures(RunContext& context, std::size_t& seen, RunResult& result)
{
    const std::vector<transfer::Failure> failures = context.engine.failures();
    for (; seen < failures.size(); ++seen) {
        const transfer::Failure& failure = failures[seen];
        const QString line = actionText(failure.action) + QStringLiteral(": ") + fromNativePath(failure.path) +
                             QStringLiteral(": ") + QString::fromLocal8Bit(failure.reason.c_str());
        context.log(line);
        result.failures << line;
    }
}

void takeCounters(RunContext& context, RunResult& result)
{
    result.updated = context.engine.UpdatedFiles;
    result.deleted = context.engine.DeletedItems;
    result.failed = context.engine.FailedItems;
}

QString missingText()
{
    return QStringLiteral("目录或文件不存在!");
}

} // namespace vantor::RunSteps
