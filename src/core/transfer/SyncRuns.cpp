#include "transfer/SyncRuns.h"

#include "projects/ProjectEntries.h"
#include "transfer/RunSteps.h"
#include "shell/NativePath.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/SyncEngine.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>

namespace vantor {

namespace {

using transfer::SyncEngine;
using namespace RunSteps;

} // namespace

namespace SyncRuns {

bool readTickedRows(Connection& store, bool draftsOnly, QList<RunRow>& rows, QString* error)
{
    return RunSteps::readTickedRows(store, ProjectType::Sync, false, draftsOnly, rows, error);
}

RunResult syncWork(RunContext& context, const QList<RunRow>& rows, bool reverse)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();

    // Counting: the files of every draft folder (or copy folder), and one file for every media entry, so that the
    // bar and the remaining time reach their end with the run.
    for (const RunRow& row : rows) {
        if (row.draft) {
            const QString root = addSlash(reverse ? copyFolder(row) : row.source);
            engine.setStatusText((QStringLiteral("正在统计: ") + root).toStdString());
            engine.CountFiles(toNativePath(root));
        } else {
            ++engine.TotalFiles;
        }
        if (context.stopRequested()) {
            takeCounters(context, result);
            result.stopped = true;
            engine.endRun();
            return result;
        }
    }
    // A folder that cannot be counted is no failure of the run: the processing phase reports what it meets.
    seen = engine.failures().size();
    const qint64 countFailures = engine.FailedItems;

    engine.beginPhase();
    for (const RunRow& row : rows) {
        const QString source = reverse ? (row.draft ? copyFolder(row) : row.target) : row.source;
        const QString target = reverse ? row.source : row.target;
        // A draft entry's copy is the folder named like the draft inside its target folder. In reverse, that copy
        // folder itself must be there: a missing copy never empties the draft.
        const int kind = transfer::IsFileOrDir(toNativePath(source));
        if (kind == 0) {
            context.log(addSlash(source) + missingText());
        } else if (kind == 2) {
            transfer::ForceFolder(toNativePath(folderPart(target)));
            engine.FileSyncProc2(toNativePath(source), toNativePath(target));
        } else {
            const QString sourceRoot = addSlash(source);
            const QString targetRoot = reverse ? addSlash(target) : addSlash(addSlash(target) + lastName(source));
            engine.SrcRoot = toNativePath(sourceRoot);
            engine.DstRoot = toNativePath(targetRoot);
            if (!reverse)
                transfer::ForceFolder(toNativePath(targetRoot));
            engine.setStatusText((QStringLiteral("正在处理: ") + sourceRoot).toStdString());
            engine.FolderSync();
        }
        reportFailures(context, seen, result);
        if (context.stopRequested()) {
            context.log(finishedLine(false));
            result.stopped = true;
            break;
        }
    }
    takeCounters(context, result);
    result.failed -= countFailures;
    engine.endRun();
    return result;
}

RunResult deleteTargetsWork(RunContext& context, const QList<RunRow>& rows)
{
    SyncEngine& engine = context.engine;
    RunResult result;
    std::size_t seen = 0;
    engine.beginRun();
    engine.TotalFiles = rows.size();
    engine.beginPhase();
    for (const RunRow& row : rows) {
        if (context.stopRequested()) {
            result.stopped = true;
            break;
        }
        const QString copy = row.draft ? addSlash(copyFolder(row)) : row.target;
        engine.setStatusText((QStringLiteral("正在删除: ") + copy).toStdString());
        // The deletion promises that the source stays: when it is gone, this copy is the only one left.
        if (transfer::IsFileOrDir(toNativePath(row.source)) == 0) {
            context.log(QStringLiteral("未删除:") + copy + QStringLiteral(" 源数据已不存在"));
            ++engine.ProcessedFiles;
            continue;
        }
        bool gone = true;
        bool existed = true;
        std::error_code error;
        switch (transfer::IsFileOrDir(toNativePath(copy))) {
        case 0:
            existed = false;
            context.log(copy + missingText());
            break;
        case 2:
            gone = transfer::DeleteOneFile(toNativePath(copy), error);
            break;
        default:
            gone = transfer::DeleteTree(toNativePath(copy), error);
            break;
        }
        // A copy that could not be removed, wholly or partly, keeps its row (still ticked) for another try.
        if (!gone)
            engine.addFailure("delete", toNativePath(copy), error);
        else
            result.rowsToRemove << row.id;
        if (gone && existed)
            ++engine.DeletedItems;
        reportFailures(context, seen, result);
        context.log(QStringLiteral("删除:") + copy);
        ++engine.ProcessedFiles;
    }
    takeCounters(context, result);
    engine.endRun();
    return result;
}

bool removeRows(Connection& store, const QList<qint64>& ids, QString* error)
{
    // All or none: a failure part-way leaves every entry, so that the list and the disk still agree.
    QSqlDatabase db = store.database();
    const bool inTransaction = db.transaction();
    for (qint64 id : ids) {
        if (!ExecSql(store, QStringLiteral("DELETE FROM tb_draft_info WHERE id = ?"), {id})) {
            if (error)
                *error = QStringLiteral("the entry %1 could not be removed: %2").arg(id).arg(db.lastError().text());
            if (inTransaction)
                db.rollback();
            return false;
        }
    }
    if (inTransaction && !db.commit()) {
        if (error)
            *error = QStringLiteral("the removal of the entries could not be committed: %1").arg(db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

QString resultText(const RunResult& result)
{
    QString text = QStringLiteral("文件夹同步完成，共更新文件 %1 个，删除旧文件(夹) %2 个！").arg(result.updated).arg(result.deleted);
    if (result.failed > 0)
        text += QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(result.failed);
    return text;
}

QString finishedLine(bool reverse)
{
    return reverse ? QStringLiteral("完成批量反向同步!") : QStringLiteral("完成批量同步!");
}

QString deletionFinishedLine()
{
    return QStringLiteral("完成批量删除勾选的同步后目标数据!");
}

QString reverseQuestion()
{
    return QStringLiteral("您在使用【反向同步】功能\n\n把目标数据的内容，同步到源路径。【提示】如果目标数据的内容为空，"
                          "使用本功能，会清空源路径中的数据\n\n确定么?");
}

QString deletionQuestion()
{
    return QStringLiteral("【使用本功能可能会被杀毒软件列为不安全，请把本软件加入白名单！！！】\n\n您在使用【删除同步后的数据】功能"
                          "\n\n正向同步后的数据,将被删除,源数据将被保留\n\n确定么?");
}

QString stopQuestion()
{
    return QStringLiteral("是否中断处理？");
}

QString busyText()
{
    return QStringLiteral("有任务正在运行，请等待完成或先中断。");
}

} // namespace SyncRuns

} // namespace vantor
