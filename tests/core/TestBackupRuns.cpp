// The backup runs' core: the work of a backup (with and without overwrite), a restore and a move on a TransferRun's
// worker, seen through its lines, its closing lines and the files; the move order from the store.
#include "RunToEnd.h"
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/BackupRuns.h"
#include "transfer/SyncEngine.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vantor;
using Kind = BackupRuns::Kind;

namespace {

using test::Finished;

Finished runToEnd(Kind kind, const QList<RunRow>& rows)
{
    Finished done = test::runToEnd([&](RunContext& context) { return BackupRuns::work(context, kind, rows); });
    done.lines << BackupRuns::closingLines(kind, done.result);
    return done;
}

RunRow row(const QString& source, const QString& target, bool draft)
{
    RunRow made;
    made.source = QDir::toNativeSeparators(source);
    made.target = QDir::toNativeSeparators(target);
    made.draft = draft;
    return made;
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

class TestBackupRuns : public test::DataDirTestCase
{
    Q_OBJECT

    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // The tests' plain literals, read as UTF-8 like the sources.
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }
    QString folder(const QString& relative) const { return native(path(relative)) + QDir::separator(); }
    QString folder(const char* relative) const { return folder(QString::fromUtf8(relative)); }

private slots:
    // With overwrite every file is copied again; without, nothing over a complete backup; every entry has its line
    // either way; a draft folder that is gone has none, and a media file that is gone is a failure.
    void backupWithAndWithoutOverwrite()
    {
        QVERIFY(test::writeFile(path("drafts/稿一/draft_content.json"), "{}"));
        QVERIFY(test::writeFile(path("drafts/稿一/.hidden/sub/x.bin"), "x"));
        QVERIFY(test::writeFile(path("other/稿一/second.json"), "shares the backup folder's name"));
        QVERIFY(test::writeFile(path("media/a.mp4"), "movie"));
        const QList<RunRow> rows{row(path("drafts/稿一"), path("bak"), true), row(path("other/稿一"), path("bak"), true),
                                 row(path("drafts/gone"), path("bak"), true),
                                 row(path("media/a.mp4"), path("bak/media/A.mp4"), false),
                                 row(path("media/lost.mp4"), path("bak/media/L.mp4"), false)};
        Finished done = runToEnd(Kind::Backup, rows);
        QCOMPARE(done.result.updated, 4);
        QCOMPARE(done.result.failed, 1); // the lost media file
        const QStringList expected{
            QStringLiteral("备份【覆盖】:") + folder("drafts/稿一") + QStringLiteral(" 到:") + folder("bak/稿一"),
            QStringLiteral("备份【覆盖】:") + folder("other/稿一") + QStringLiteral(" 到:") + folder("bak/稿一"),
            QStringLiteral("备份【覆盖】:") + native(path("media/a.mp4")) + QStringLiteral(" 到:") + native(path("bak/media/A.mp4")),
        };
        for (const QString& line : expected)
            QVERIFY2(done.lines.contains(line), qPrintable(line + QStringLiteral("\n") + done.lines.join(u'\n')));
        QVERIFY(done.lines.contains(QStringLiteral("完成备份!")));
        QCOMPARE(done.lines.last(), QStringLiteral("有 1 个文件(夹)处理失败，详见日志。"));
        QCOMPARE(test::readFile(path("bak/稿一/.hidden/sub/x.bin")), QByteArray("x"));
        QCOMPARE(test::readFile(path("bak/稿一/second.json")), QByteArray("shares the backup folder's name"));

        done = runToEnd(Kind::BackupKeep, rows);
        QCOMPARE(done.result.updated, 0);
        QCOMPARE(done.lines.filter(QStringLiteral("备份【不覆盖】:")).size(), 4); // the lost media file has its line too
    }

    // A restore brings the backup back over the draft, also when the draft folder was removed.
    void restore()
    {
        QVERIFY(test::writeFile(path("bak/稿一/draft_content.json"), "{\"v\":2}"));
        QVERIFY(test::writeFile(path("bak/media/A.mp4"), "backup"));
        const QList<RunRow> rows{row(path("drafts/稿一"), path("bak"), true),
                                 row(path("media/a.mp4"), path("bak/media/A.mp4"), false)};
        const Finished done = runToEnd(Kind::Restore, rows);
        QCOMPARE(test::readFile(path("drafts/稿一/draft_content.json")), QByteArray("{\"v\":2}"));
        QCOMPARE(test::readFile(path("media/a.mp4")), QByteArray("backup"));
        QCOMPARE(done.lines, (QStringList{QStringLiteral("备份恢复:") + folder("bak/稿一") + QStringLiteral(" 到:") + folder("drafts/稿一"),
                                          QStringLiteral("备份【覆盖】:") + native(path("bak/media/A.mp4")) + QStringLiteral(" 到:") + native(path("media/a.mp4")),
                                          QStringLiteral("完成批量恢复!")}));
    }

    // A move renames a draft folder when nothing is at its backup place; with a backup already there it mirrors,
    // checks and only then deletes; a draft whose copy cannot be made whole stays whole. Media entries never move.
    void move()
    {
        QVERIFY(test::writeFile(path("drafts/新/a.json"), "a"));
        QVERIFY(test::writeFile(path("drafts/旧/a.json"), "a, newer"));
        QVERIFY(test::writeFile(path("bak/旧/a.json"), "old backup"));
        QVERIFY(test::writeFile(path("bak/旧/extra.txt"), "only in the backup"));
        QVERIFY(test::writeFile(path("media/a.mp4"), "m"));
        QList<RunRow> rows{row(path("drafts/新"), path("bak"), true), row(path("drafts/旧"), path("bak"), true),
                           row(path("media/a.mp4"), path("bak/media/A.mp4"), false)};
#ifndef Q_OS_WIN
        QVERIFY(test::writeFile(path("drafts/管/a.json"), "a"));
        QVERIFY(QDir().mkpath(path("bak/管"))); // a backup there already: the move copies, and cannot copy a FIFO
        QCOMPARE(::mkfifo(path("drafts/管/pipe").toLocal8Bit().constData(), 0644), 0);
        rows << row(path("drafts/管"), path("bak"), true);
#endif
        const Finished done = runToEnd(Kind::Move, rows);
        QVERIFY(!QFile::exists(path("drafts/新")));
        QCOMPARE(test::readFile(path("bak/新/a.json")), QByteArray("a"));
        QVERIFY(!QFile::exists(path("drafts/旧")));
        QCOMPARE(test::readFile(path("bak/旧/a.json")), QByteArray("a, newer"));
        QVERIFY(!QFile::exists(path("bak/旧/extra.txt"))); // the backup place holds the draft as it was moved
        QVERIFY(QFile::exists(path("media/a.mp4")));
        QVERIFY(done.lines.contains(QStringLiteral("移动:") + folder("drafts/新") + QStringLiteral(" 到:") + folder("bak/新")));
        QVERIFY(done.lines.contains(QStringLiteral("移动:") + folder("drafts/旧") + QStringLiteral(" 到:") + folder("bak/旧")));
#ifndef Q_OS_WIN
        QVERIFY(QFile::exists(path("drafts/管/a.json")));
        QVERIFY(done.lines.filter(QStringLiteral("未移动:") + folder("drafts/管")).size() == 1);
        QCOMPARE(done.lines.last(), QStringLiteral("有 2 个文件(夹)处理失败，详见日志。")); // the FIFO; the draft kept
#endif
        QCOMPARE(done.lines.filter(QStringLiteral("完成移动!")).size(), 1);
    }

    // Across file systems the move copies and checks (a small tmpfs as the backup place).
    void moveToAnotherFileSystem()
    {
#ifdef Q_OS_WIN
        QSKIP("mounts a tmpfs");
#else
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        const QString mount = path("tmpfs");
        QVERIFY(QDir().mkpath(mount));
        if (std::system(qPrintable(QStringLiteral("mount -t tmpfs -o size=4m tmpfs '%1' 2>/dev/null").arg(mount))) != 0)
            QSKIP("mount -t tmpfs was refused here");
        QVERIFY(test::writeFile(path("drafts/稿/a.json"), "a"));
        QVERIFY(test::writeFile(path("drafts/稿/sub/b.bin"), QByteArray(5000, 'b')));
        const Finished done = runToEnd(Kind::Move, {row(path("drafts/稿"), mount, true)});
        const bool moved = !QFile::exists(path("drafts/稿"));
        const QByteArray copied = test::readFile(mount + QStringLiteral("/稿/sub/b.bin"));
        std::system(qPrintable(QStringLiteral("umount '%1'").arg(mount)));
        QVERIFY2(moved, qPrintable(done.lines.join(u'\n')));
        QCOMPARE(copied, QByteArray(5000, 'b'));
        QCOMPARE(done.result.updated, 2); // copied, not renamed
#endif
    }

    // A stopped run ends with one line that says so and what was done, instead of its final line (which would say
    // it was done); nothing ticked is said before the final line.
    void closingLines()
    {
        RunResult stopped;
        stopped.stopped = true;
        stopped.updated = 3;
        stopped.deleted = 1;
        QCOMPARE(BackupRuns::closingLines(Kind::Backup, stopped),
                 QStringList{QStringLiteral("备份已中断：已更新文件 3 个，删除旧文件(夹) 1 个。")});
        stopped.failed = 2;
        QCOMPARE(BackupRuns::closingLines(Kind::Move, stopped),
                 (QStringList{QStringLiteral("移动已中断：已更新文件 3 个，删除旧文件(夹) 1 个。"),
                              QStringLiteral("有 2 个文件(夹)处理失败，详见日志。")}));
        QCOMPARE(runToEnd(Kind::Move, {}).lines,
                 (QStringList{QStringLiteral("没有勾选的项目。"), QStringLiteral("完成移动!")}));
        QCOMPARE(runToEnd(Kind::Restore, {}).lines,
                 (QStringList{QStringLiteral("没有勾选的项目。"), QStringLiteral("完成批量恢复!")}));
    }

    // The move takes its rows by pc_draft_create; the others by draft name, the draft entry first.
    void rowOrder_data() { test::addEngineRows(); }
    void rowOrder()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("backupruns"));
        QVERIFY(test::openEmptyStore(store, connString));
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, QStringLiteral("b"), QStringLiteral("/d/b"), QStringLiteral("/t"), true));
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, QStringLiteral("a"), QStringLiteral("/m/a.mp4"), QStringLiteral("/t/media/A.mp4"), false));
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, QStringLiteral("a"), QStringLiteral("/d/a"), QStringLiteral("/t"), true));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("a"), QStringLiteral("/d/a"), QStringLiteral("/s"), true));
        QVERIFY(setProjectChecks(store, ProjectType::Backup, true));
        QVERIFY(setProjectChecks(store, ProjectType::Sync, true));
        QVERIFY(ExecSql(store, QStringLiteral("UPDATE tb_draft_info SET pc_draft_create = ? WHERE draft_fold_path_src = ?"),
                        {QStringLiteral("2"), QStringLiteral("/d/b")}));
        QVERIFY(ExecSql(store, QStringLiteral("UPDATE tb_draft_info SET pc_draft_create = ? WHERE draft_fold_path_src <> ?"),
                        {QStringLiteral("9"), QStringLiteral("/d/b")}));
        QList<RunRow> rows;
        const auto sources = [&] {
            QStringList list;
            for (const RunRow& each : rows)
                list << each.source;
            return list;
        };
        QVERIFY(BackupRuns::readTickedRows(store, Kind::Backup, rows));
        QCOMPARE(sources(), (QStringList{QStringLiteral("/d/a"), QStringLiteral("/m/a.mp4"), QStringLiteral("/d/b")}));
        QCOMPARE(rows.at(0).target, QStringLiteral("/t"));
        QVERIFY(BackupRuns::readTickedRows(store, Kind::Move, rows));
        QCOMPARE(sources(), (QStringList{QStringLiteral("/d/b"), QStringLiteral("/m/a.mp4"), QStringLiteral("/d/a")}));
    }
};

QTEST_GUILESS_MAIN(TestBackupRuns)
#include "TestBackupRuns.moc"
