// vantor-cli backup [--keep], restore, delete-backups and move: the built program run on a store with ticked backup
// entries in a temporary data folder; log lines on stderr and in the daily log, one JSON object on stdout.
#include "CliRunSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"
#include "transfer/BackupRuns.h"

#include <QJsonArray>

#include <csignal>
#include <utility>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vantor;
using namespace vantor::test;

namespace {

const QMap<QString, QByteArray> kDraft{
    {QStringLiteral("draft_content.json"), "{\"tracks\":[]}"},
    {QStringLiteral("Resources/封面 1.jpg"), QByteArray(70000, 'j')},
    {QStringLiteral("sub dir/a.txt"), "alpha"},
};

const QSet<QString> kResultKeys{QStringLiteral("updated"), QStringLiteral("deleted"), QStringLiteral("failed"),
                                QStringLiteral("failures"), QStringLiteral("stopped")};

// The run's own lines: the log lines without the engine's status texts ("正在复制: …").
QStringList runLines(const CliRun& run)
{
    QStringList lines;
    for (const QString& message : run.messages)
        if (!message.startsWith(QStringLiteral("正在")))
            lines << message;
    return lines;
}

QStringList withData(const QStringList& command, const QString& dataDir)
{
    return command + QStringList{QStringLiteral("--data-dir"), native(dataDir)};
}

} // namespace

class TestBackupCli : public DataDirTestCase
{
    Q_OBJECT

private:
    // The fixture's paths, under the data folder; S* are draft folders and B* their backups, as the lines name them
    // (with a trailing separator).
    QString m_drafts;   // the folder of the draft folders
    QString m_backups;  // the backup projects' target folder
    QString m_draft;    // the first ticked backup draft
    QString m_media;    // its media file
    QString m_mediaCopy;
    QString m_backup;   // its backup folder
    QString m_draft4;   // the second ticked backup draft
    QString m_backup4;
    QString m_syncTarget;

    // The first connection of a data folder in m_dir with two ticked backup projects (one with a media entry), a
    // ticked sync project and an unticked backup project; the runs leave the last two alone.
    std::unique_ptr<Connection> makeStore(const QString& engine)
    {
        const QString root = m_dir->path();
        m_drafts = root + QStringLiteral("/drafts");
        m_backups = root + QStringLiteral("/备份盘");
        m_draft = m_drafts + QStringLiteral("/一月 旅行");
        m_media = root + QStringLiteral("/素材/clip.mp4");
        m_backup = m_backups + QStringLiteral("/一月 旅行");
        m_draft4 = m_drafts + QStringLiteral("/四月");
        m_backup4 = m_backups + QStringLiteral("/四月");
        m_syncTarget = root + QStringLiteral("/同步盘");
        if (!writeFiles(m_draft, kDraft) || !test::writeFile(m_media, "video bytes")
            || !test::writeFile(m_draft4 + QStringLiteral("/d.txt"), "d")
            || !test::writeFile(m_drafts + QStringLiteral("/二月/x.txt"), "x")
            || !test::writeFile(m_drafts + QStringLiteral("/三月/y.txt"), "y") || !QDir().mkpath(m_backups)
            || !QDir().mkpath(m_syncTarget))
            return nullptr;

        auto store = test::openFirstStore(*m_dir, test::connectionStringFor(engine, root));
        if (!store)
            return nullptr;
        // Draft names that sort alike under every collation.
        m_mediaCopy = mediaTargetPath(native(m_backups), native(m_media));
        const bool stored =
            insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("1 一月 旅行"), native(m_draft),
                               native(m_backups), true)
            && insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("1 一月 旅行"), native(m_media),
                                  m_mediaCopy, false)
            && insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("2 四月"), native(m_draft4),
                                  native(m_backups), true)
            && insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("二月"),
                                  native(m_drafts + QStringLiteral("/二月")), native(m_syncTarget), true)
            && setProjectChecks(*store, ProjectType::Backup, true) && setProjectChecks(*store, ProjectType::Sync, true)
            && insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("3 三月"),
                                  native(m_drafts + QStringLiteral("/三月")), native(m_backups), true);
        return stored ? std::move(store) : nullptr;
    }

    CliRun run(const QStringList& command) const { return runCli(withData(command, m_dir->path())); }

    static QString S(const QString& folder) { return native(folder) + QDir::separator(); }

private slots:
    // The commands in the order a user meets them, on both engines: a backup copies the ticked backup entries only,
    // a second one without overwrite copies nothing but writes every line, the commands that change drafts or
    // delete backups refuse without --yes, a restore brings a changed backup back, and the deletion removes the
    // backups and their entries but keeps a backup whose draft is gone.
    void backupRestoreAndDelete_data() { test::addEngineRows(); }
    void backupRestoreAndDelete()
    {
        QFETCH(QString, engine);
        VANTOR_SKIP_OR_FAIL_ENGINE(test::connectionStringFor(engine, m_dir->path()), engine);
        const std::unique_ptr<Connection> store = makeStore(engine);
        QVERIFY(store);
        const QList<QStringList> allEntries = entries(*store);
        QCOMPARE(allEntries.size(), 5);

        CliRun result = run({QStringLiteral("backup")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(keys(result.json), kResultKeys);
        QCOMPARE(counters(result), (QList<int>{5, 0, 0}));
        QCOMPARE(result.json.value(QLatin1String("stopped")).toBool(true), false);
        QCOMPARE(snapshot(m_backup), snapshot(m_draft));
        QCOMPARE(test::readFile(m_mediaCopy), QByteArray("video bytes"));
        QCOMPARE(snapshot(m_backup4), snapshot(m_draft4));
        QVERIFY(!QFileInfo::exists(m_backups + QStringLiteral("/三月")));
        QVERIFY(snapshot(m_syncTarget).isEmpty());
        QVERIFY2(result.allLogLines, qPrintable(result.err));
        const auto backupLines = [&](const QString& label) {
            return QStringList{label + S(m_draft) + QStringLiteral(" 到:") + S(m_backup),
                               label + native(m_media) + QStringLiteral(" 到:") + m_mediaCopy,
                               label + S(m_draft4) + QStringLiteral(" 到:") + S(m_backup4), QStringLiteral("完成备份!")};
        };
        QCOMPARE(runLines(result), backupLines(QStringLiteral("备份【覆盖】:")));
        QCOMPARE(dailyLogMessages(m_dir->path()), result.messages);

        // Changed backups: --keep leaves them as they are, and still writes every line.
        QVERIFY(test::writeFile(m_backup + QStringLiteral("/sub dir/a.txt"), "alpha, kept in the backup"));
        QVERIFY(test::writeFile(m_mediaCopy, "video bytes, kept"));
        const auto backups = snapshot(m_backups);
        result = run({QStringLiteral("backup"), QStringLiteral("--keep")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(counters(result), (QList<int>{0, 0, 0}));
        QCOMPARE(runLines(result), backupLines(QStringLiteral("备份【不覆盖】:")));
        QCOMPARE(snapshot(m_backups), backups);

        // Without --yes the commands that change drafts or delete backups say what they would do, and do nothing.
        QVERIFY(test::writeFile(m_draft + QStringLiteral("/new.txt"), "only in the draft"));
        QVERIFY(QDir(m_draft4).removeRecursively());
        const auto drafts = snapshot(m_drafts);
        for (const auto& [command, kind] :
             {std::pair{QStringLiteral("restore"), BackupRuns::Kind::Restore},
              std::pair{QStringLiteral("delete-backups"), BackupRuns::Kind::Deletion},
              std::pair{QStringLiteral("move"), BackupRuns::Kind::Move}}) {
            result = run({command});
            QCOMPARE(result.exitCode, 2);
            QVERIFY(result.out.isEmpty());
            QVERIFY2(result.err.contains(BackupRuns::question(kind)) && result.err.contains(QLatin1String("--yes")),
                     qPrintable(result.err));
        }
        QCOMPARE(snapshot(m_drafts), drafts);
        QCOMPARE(snapshot(m_backups), backups);
        QCOMPARE(entries(*store), allEntries);

        // The restore replaces the drafts' files with the backups' and keeps what only a draft has; a draft folder
        // that is gone is made again.
        result = run({QStringLiteral("restore"), QStringLiteral("--yes")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(counters(result), (QList<int>{5, 0, 0}));
        QCOMPARE(test::readFile(m_draft + QStringLiteral("/sub dir/a.txt")), QByteArray("alpha, kept in the backup"));
        QCOMPARE(test::readFile(m_draft + QStringLiteral("/new.txt")), QByteArray("only in the draft"));
        QCOMPARE(test::readFile(m_media), QByteArray("video bytes, kept"));
        QCOMPARE(snapshot(m_draft4), snapshot(m_backup4));
        QCOMPARE(runLines(result),
                 (QStringList{QStringLiteral("备份恢复:") + S(m_backup) + QStringLiteral(" 到:") + S(m_draft),
                              QStringLiteral("备份【覆盖】:") + m_mediaCopy + QStringLiteral(" 到:") + native(m_media),
                              QStringLiteral("备份恢复:") + S(m_backup4) + QStringLiteral(" 到:") + S(m_draft4),
                              QStringLiteral("完成批量恢复!")}));

        // The deletion: the backups that their drafts hold go; the backup of a draft that is gone is the only copy
        // left, and stays with its entry — a refusal, so the run reports a failure.
        QVERIFY(QDir(m_draft4).removeRecursively());
        const auto draftsBefore = snapshot(m_drafts);
        const auto backup4 = snapshot(m_backup4);
        result = run({QStringLiteral("delete-backups"), QStringLiteral("--yes")});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(keys(result.json), kResultKeys + QSet<QString>{QStringLiteral("removed_rows")});
        QCOMPARE(result.json.value(QLatin1String("removed_rows")).toInt(-1), 2);
        QCOMPARE(counters(result), (QList<int>{0, 2, 1}));
        QVERIFY(!QFileInfo::exists(m_backup));
        QVERIFY(!QFileInfo::exists(m_mediaCopy));
        QCOMPARE(snapshot(m_backup4), backup4);
        QCOMPARE(snapshot(m_drafts), draftsBefore);
        QCOMPARE(entries(*store), allEntries.mid(2));
        QCOMPARE(runLines(result),
                 (QStringList{QStringLiteral("删除:") + S(m_backup), QStringLiteral("删除:") + m_mediaCopy,
                              QStringLiteral("未删除:") + S(m_backup4) + QStringLiteral(" 源数据已不存在"),
                              QStringLiteral("已从列表中移除 2 个目标数据已删除的项目。"),
                              QStringLiteral("完成批量删除勾选的备份后数据!"),
                              QStringLiteral("有 1 个文件(夹)处理失败，详见日志。")}));
    }

    // The move, on both engines: a draft folder goes to its backup place whole; a draft whose copy cannot be made
    // whole (a FIFO in it) stays untouched, with its line and its failure; media files and the entries stay.
    void move_data() { test::addEngineRows(); }
    void move()
    {
#ifdef Q_OS_WIN
        QSKIP("FIFOs");
#else
        QFETCH(QString, engine);
        VANTOR_SKIP_OR_FAIL_ENGINE(test::connectionStringFor(engine, m_dir->path()), engine);
        const std::unique_ptr<Connection> store = makeStore(engine);
        QVERIFY(store);
        // A third draft with a FIFO inside, and an earlier backup of it: the move has to copy it.
        const QString draft5 = m_drafts + QStringLiteral("/五月");
        const QString backup5 = m_backups + QStringLiteral("/五月");
        QVERIFY(writeFiles(draft5, {{QStringLiteral("e.txt"), "e"}}));
        QCOMPARE(::mkfifo(QFile::encodeName(draft5 + QStringLiteral("/pipe")).constData(), 0600), 0);
        QVERIFY(test::writeFile(backup5 + QStringLiteral("/old.txt"), "old"));
        QVERIFY(insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("5 五月"), native(draft5),
                                   native(m_backups), true));
        QVERIFY(setProjectChecks(*store, ProjectType::Backup, true));
        const QList<QStringList> allEntries = entries(*store);
        const auto draft = snapshot(m_draft);
        const auto draft4 = snapshot(m_draft4);
        const auto fifoDraft = snapshot(draft5);

        const CliRun result = run({QStringLiteral("move"), QStringLiteral("--yes")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!QFileInfo::exists(m_draft));
        QVERIFY(!QFileInfo::exists(m_draft4));
        QCOMPARE(snapshot(m_backup), draft);
        QCOMPARE(snapshot(m_backup4), draft4);
        QCOMPARE(snapshot(draft5), fifoDraft);
        QCOMPARE(test::readFile(m_media), QByteArray("video bytes"));
        QVERIFY(!QFileInfo::exists(m_mediaCopy));
        QVERIFY(!hasTempFile(m_backups));
        QCOMPARE(entries(*store), allEntries);

        const QStringList lines = runLines(result);
        const QJsonArray failures = result.json.value(QLatin1String("failures")).toArray();
        const int failed = result.json.value(QLatin1String("failed")).toInt();
        QVERIFY2(failed >= 1 && failures.size() == failed, result.out.constData());
        for (const QJsonValue& failure : failures)
            QVERIFY2(lines.contains(failure.toString()), qPrintable(result.err));
        QVERIFY2(result.out.contains(native(draft5 + QStringLiteral("/pipe")).toUtf8()), result.out.constData());
        // The rows come by creation time, which creation leaves empty: any order.
        QVERIFY2(lines.contains(QStringLiteral("移动:") + S(m_draft) + QStringLiteral(" 到:") + S(m_backup)),
                 qPrintable(result.err));
        QVERIFY2(lines.contains(QStringLiteral("移动:") + S(m_draft4) + QStringLiteral(" 到:") + S(m_backup4)),
                 qPrintable(result.err));
        QCOMPARE(lines.filter(QStringLiteral("未移动:") + S(draft5)).size(), 1);
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{QStringLiteral("完成移动!"), QStringLiteral("有 %1 个文件(夹)处理失败，详见日志。").arg(failed)}));
#endif
    }

    // SIGINT (Ctrl+C on the console on Windows) during the copy of a large file stops the backup like the window's
    // stop question: the closing line says so, "stopped", exit code 1, no temporary file left.
    void stopSignal()
    {
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        QVERIFY(writeBigFiles(m_draft, 4));

        bool seenTemp = false;
        const CliRun result =
            runCliAndSignal(withData({QStringLiteral("backup")}, m_dir->path()), m_backup, SIGINT, seenTemp);
        if (!seenTemp || (result.exitCode == 0 && !result.json.value(QLatin1String("stopped")).toBool(true)))
            QSKIP("the backup finished before it could be stopped");
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.json.value(QLatin1String("stopped")).toBool(), result.out.constData());
        QVERIFY2(runLines(result).constLast().startsWith(QStringLiteral("备份已中断：已更新文件 ")), qPrintable(result.err));
        QVERIFY2(!result.messages.contains(QStringLiteral("完成备份!")), qPrintable(result.err));
        QVERIFY(!hasTempFile(m_backups));
    }

    // A reader that goes away (vantor-cli restore --yes 2>&1 | head -1) ends nothing: what it no longer takes is
    // dropped, the backup and the restore go to their ends with nothing half-copied, the daily log has every line,
    // and the exit code is the usual one.
    void readerGoesAway_data()
    {
        QTest::addColumn<int>("fd");
        QTest::newRow("standard error") << 2;
        QTest::newRow("standard output") << 1;
    }
    void readerGoesAway()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX pipes");
#else
        QFETCH(int, fd);
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        const auto run = [&](const QStringList& command) {
            return runCliIntoClosedPipe(withData(command, m_dir->path()), fd);
        };

        CliRun result = run({QStringLiteral("backup")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(snapshot(m_backup), snapshot(m_draft));
        QCOMPARE(snapshot(m_backup4), snapshot(m_draft4));
        QCOMPARE(test::readFile(m_mediaCopy), QByteArray("video bytes"));
        QVERIFY(!hasTempFile(m_backups));
        if (fd == 1)
            QCOMPARE(runLines(result).constLast(), QStringLiteral("完成备份!"));
        else
            QCOMPARE(counters(result), (QList<int>{5, 0, 0}));

        QVERIFY(test::writeFile(m_backup + QStringLiteral("/sub dir/a.txt"), "alpha, from the backup"));
        QVERIFY(test::writeFile(m_backup + QStringLiteral("/large.bin"), QByteArray(8 << 20, 'l')));
        result = run({QStringLiteral("restore"), QStringLiteral("--yes")});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(snapshot(m_draft), snapshot(m_backup));
        QVERIFY(!hasTempFile(m_drafts));
        QCOMPARE(dailyLogMessages(m_dir->path()).constLast(), QStringLiteral("完成批量恢复!"));
#endif
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("backup --reverse") << QStringList{QStringLiteral("backup"), QStringLiteral("--reverse")};
        QTest::newRow("backup with a folder") << QStringList{QStringLiteral("backup"), QStringLiteral("a")};
        QTest::newRow("restore --keep") << QStringList{QStringLiteral("restore"), QStringLiteral("--keep"),
                                                       QStringLiteral("--yes")};
        QTest::newRow("move --data-dir without folder")
            << QStringList{QStringLiteral("move"), QStringLiteral("--yes"), QStringLiteral("--data-dir")};
        QTest::newRow("delete-backups unknown flag")
            << QStringList{QStringLiteral("delete-backups"), QStringLiteral("--yes"), QStringLiteral("--force")};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        const CliRun result = runCli(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QStringLiteral("usage:")), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBackupCli)
#include "TestBackupCli.moc"
