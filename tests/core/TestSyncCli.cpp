// vantor-cli sync, sync --reverse and delete-sync-targets: the built program run on a store with ticked sync entries
// in a temporary data folder; log lines on stderr and in the daily log, one JSON object on stdout.
#include "CliRunSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/SyncRuns.h"

#include <QJsonArray>

#include <algorithm>
#include <csignal>

#ifndef Q_OS_WIN
#include <poll.h>
#endif

using namespace vantor;
using namespace vantor::test;

namespace {

using Run = CliRun;

const QMap<QString, QByteArray> kDraft{
    {QStringLiteral("draft_content.json"), "{\"tracks\":[]}"},
    {QStringLiteral("Resources/封面 1.jpg"), QByteArray(70000, 'j')},
    {QStringLiteral("sub dir/a.txt"), "alpha"},
};

} // namespace

class TestSyncCli : public test::DataDirTestCase
{
    Q_OBJECT

private:
    // The fixture's paths, under the data folder.
    QString m_draft;      // the ticked sync project's draft folder
    QString m_media;      // its media file
    QString m_target;     // its target folder
    QString m_copy;       // the draft's copy: m_target/<draft folder name>
    QString m_mediaCopy;  // the media file's copy
    QString m_untickedCopy;
    QString m_backupCopy;

    // The first connection of a data folder in m_dir, with one ticked sync project (a draft and a media entry), an
    // unticked sync project and a ticked backup project, which the runs leave alone.
    std::unique_ptr<Connection> makeStore(const QString& engine)
    {
        const QString root = m_dir->path();
        m_draft = root + QStringLiteral("/drafts/一月 旅行");
        m_media = root + QStringLiteral("/素材/clip.mp4");
        m_target = root + QStringLiteral("/同步盘");
        m_copy = m_target + QStringLiteral("/一月 旅行");
        const QString unticked = root + QStringLiteral("/drafts/二月");
        const QString backupDraft = root + QStringLiteral("/drafts/三月");
        m_untickedCopy = m_target + QStringLiteral("/二月");
        m_backupCopy = root + QStringLiteral("/备份/三月");
        if (!writeFiles(m_draft, kDraft) || !test::writeFile(m_media, "video bytes")
            || !test::writeFile(unticked + QStringLiteral("/x.txt"), "x")
            || !test::writeFile(backupDraft + QStringLiteral("/y.txt"), "y") || !QDir().mkpath(m_target)
            || !QDir().mkpath(root + QStringLiteral("/备份")))
            return nullptr;

        auto store = test::openFirstStore(*m_dir, test::connectionStringFor(engine, root));
        if (!store)
            return nullptr;
        m_mediaCopy = mediaTargetPath(native(m_target), native(m_media));
        const bool stored =
            insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("一月 旅行"), native(m_draft), native(m_target),
                               true)
            && insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("一月 旅行"), native(m_media), m_mediaCopy,
                                  false)
            && insertProjectEntry(*store, ProjectType::Backup, QStringLiteral("三月"), native(backupDraft),
                                  native(root + QStringLiteral("/备份")), true)
            && setProjectChecks(*store, ProjectType::Sync, true) && setProjectChecks(*store, ProjectType::Backup, true)
            && insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("二月"), native(unticked), native(m_target),
                                  true);
        return stored ? std::move(store) : nullptr;
    }

    QStringList dataDirArgument() const { return {QStringLiteral("--data-dir"), native(m_dir->path())}; }

private slots:
    // The three commands in the order a user meets them, on both engines: a sync copies the ticked entries only, a
    // second one copies nothing, the destructive commands refuse without --yes, a reverse sync brings changes
    // back, and the deletion removes the copies and their entries.
    void syncReverseAndDelete_data() { test::addEngineRows(); }
    void syncReverseAndDelete()
    {
        QFETCH(QString, engine);
        VANTOR_SKIP_OR_FAIL_ENGINE(test::connectionStringFor(engine, m_dir->path()), engine);
        const std::unique_ptr<Connection> store = makeStore(engine);
        QVERIFY(store);
        const QList<QStringList> allEntries = entries(*store);
        QCOMPARE(allEntries.size(), 4);
        const QSet<QString> syncKeys{QStringLiteral("updated"), QStringLiteral("deleted"), QStringLiteral("failed"),
                                     QStringLiteral("failures"), QStringLiteral("stopped")};

        Run run = runCli(QStringList{QStringLiteral("sync")} + dataDirArgument());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(keys(run.json), syncKeys);
        QCOMPARE(counters(run), (QList<int>{4, 0, 0}));
        QCOMPARE(run.json.value(QLatin1String("stopped")).toBool(true), false);
        QCOMPARE(snapshot(m_copy), snapshot(m_draft));
        QCOMPARE(test::readFile(m_mediaCopy), QByteArray("video bytes"));
        QVERIFY(!QFileInfo::exists(m_untickedCopy));
        QVERIFY(!QFileInfo::exists(m_backupCopy));
        QVERIFY2(run.allLogLines, qPrintable(run.err));
        QCOMPARE(run.messages.mid(run.messages.size() - 2),
                 (QStringList{QStringLiteral("文件夹同步完成，共更新文件 4 个，删除旧文件(夹) 0 个！"),
                              SyncRuns::finishedLine(false)}));
        QCOMPARE(dailyLogMessages(m_dir->path()), run.messages);

        // The data folder the program would use, here named by the environment.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTOR_DATA_DIR"), m_dir->path());
        run = runCli({QStringLiteral("sync")}, environment);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(counters(run), (QList<int>{0, 0, 0}));

        // Changes in the copies: one changed file, one new file, a changed media copy; the draft has a file more.
        QVERIFY(writeFiles(m_copy, {{QStringLiteral("sub dir/a.txt"), "alpha, edited on the other machine"},
                                    {QStringLiteral("new.txt"), "new"}}));
        QVERIFY(test::writeFile(m_mediaCopy, "video bytes, re-cut"));
        QVERIFY(test::writeFile(m_draft + QStringLiteral("/stale.txt"), "stale"));
        const auto drafts = snapshot(m_dir->path() + QStringLiteral("/drafts"));
        const auto copies = snapshot(m_target);

        // Without --yes the destructive commands only say what they would do.
        for (const QStringList& arguments : {QStringList{QStringLiteral("sync"), QStringLiteral("--reverse")},
                                             QStringList{QStringLiteral("delete-sync-targets")}}) {
            run = runCli(arguments + dataDirArgument());
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.out.isEmpty());
            const QString question =
                arguments.size() == 2 ? SyncRuns::reverseQuestion() : SyncRuns::deletionQuestion();
            QVERIFY2(run.err.contains(question) && run.err.contains(QLatin1String("--yes")), qPrintable(run.err));
        }
        QCOMPARE(snapshot(m_dir->path() + QStringLiteral("/drafts")), drafts);
        QCOMPARE(snapshot(m_target), copies);
        QCOMPARE(entries(*store), allEntries);

        run = runCli(QStringList{QStringLiteral("sync"), QStringLiteral("--reverse"), QStringLiteral("--yes")}
                     + dataDirArgument());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(counters(run), (QList<int>{3, 1, 0}));
        QCOMPARE(snapshot(m_draft), snapshot(m_copy));
        QCOMPARE(test::readFile(m_media), QByteArray("video bytes, re-cut"));
        QCOMPARE(run.messages.mid(run.messages.size() - 2),
                 (QStringList{QStringLiteral("文件夹同步完成，共更新文件 3 个，删除旧文件(夹) 1 个！"),
                              SyncRuns::finishedLine(true)}));

        const auto draftsBefore = snapshot(m_dir->path() + QStringLiteral("/drafts"));
        run = runCli(QStringList{QStringLiteral("delete-sync-targets"), QStringLiteral("--yes")} + dataDirArgument());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(keys(run.json), syncKeys + QSet<QString>{QStringLiteral("removed_rows")});
        QCOMPARE(run.json.value(QLatin1String("removed_rows")).toInt(-1), 2);
        QCOMPARE(counters(run), (QList<int>{0, 2, 0}));
        QVERIFY(!QFileInfo::exists(m_copy));
        QVERIFY(!QFileInfo::exists(m_mediaCopy));
        QCOMPARE(snapshot(m_dir->path() + QStringLiteral("/drafts")), draftsBefore);
        QCOMPARE(entries(*store), allEntries.mid(2)); // the backup entry and the unticked sync entry stay
        QVERIFY2(run.messages.contains(QStringLiteral("删除:") + native(m_copy) + QDir::separator()),
                 qPrintable(run.err));
        QCOMPARE(run.messages.constLast(), SyncRuns::deletionFinishedLine());
    }

    // Failed operations are results: the run goes on with the other entries, every failure is one log line and
    // one text of the JSON, the result line counts them, and the exit code is 1.
    void failedOperations()
    {
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        // A second ticked draft whose target is a regular file: its copy folder cannot be made.
        const QString blocked = m_dir->path() + QStringLiteral("/文件");
        QVERIFY(test::writeFile(blocked, "a regular file"));
        QVERIFY(writeFiles(m_dir->path() + QStringLiteral("/drafts/四月"), {{QStringLiteral("z.txt"), "z"}}));
        QVERIFY(insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("四月"),
                                   native(m_dir->path() + QStringLiteral("/drafts/四月")), native(blocked), true));
        QVERIFY(ExecSql(*store, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE draft_name = ?"),
                        {true, QStringLiteral("四月")}));

        const Run run = runCli(QStringList{QStringLiteral("sync")} + dataDirArgument());
        QCOMPARE(run.exitCode, 1);
        const QJsonArray failures = run.json.value(QLatin1String("failures")).toArray();
        const int failed = run.json.value(QLatin1String("failed")).toInt();
        QVERIFY2(failed >= 1 && failures.size() >= 1, run.out.constData());
        for (const QJsonValue& failure : failures) {
            QVERIFY2(failure.toString().contains(native(blocked)), run.out.constData());
            QVERIFY2(run.messages.contains(failure.toString()), qPrintable(run.err));
        }
        QVERIFY2(run.messages.contains(
                     QStringLiteral("文件夹同步完成，共更新文件 4 个，删除旧文件(夹) 0 个！有 %1 个文件(夹)处理失败，详见日志。")
                         .arg(failed)),
                 qPrintable(run.err));
        QCOMPARE(snapshot(m_copy), snapshot(m_draft)); // the other entries were synced
        QCOMPARE(test::readFile(blocked), QByteArray("a regular file"));
    }

    // A store that cannot be opened or read: a message on stderr, nothing on stdout, exit code 1, nothing done.
    void storeErrors_data()
    {
        QTest::addColumn<QString>("dataDir"); // relative to the test's folder
        QTest::addColumn<QByteArray>("connectionFile"); // "-": left as the fixture made it; "": no file
        QTest::addColumn<QString>("sql"); // run on the fixture's store first
        QTest::addColumn<QString>("message");
        QTest::newRow("missing data folder") << "无" << QByteArray("-") << "" << "does not exist";
        QTest::newRow("no connection file") << "." << QByteArray() << "" << "DBSetting.dat";
        QTest::newRow("no connection string")
            << "." << QByteArray("[ConnectionString]\nOther=1\n") << "" << "no connection string";
        QTest::newRow("store cannot be opened")
            << "." << QByteArray("[ConnectionString]\nConnString=Provider=SQLite;Data Source=无/目录/x.db\n") << ""
            << "cannot be opened";
        QTest::newRow("rows cannot be read")
            << "." << QByteArray("-")
            << "DROP TABLE tb_draft_info; CREATE TABLE tb_draft_info (id INTEGER PRIMARY KEY)"
            << "cannot be read";
    }
    void storeErrors()
    {
        QFETCH(QString, dataDir);
        QFETCH(QByteArray, connectionFile);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        for (const QString& statement : sql.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            QVERIFY(ExecSql(*store, statement));
        store.reset();
        const QString connectionPath = m_dir->filePath(QStringLiteral("DBSetting.dat"));
        if (connectionFile.isEmpty())
            QVERIFY(QFile::remove(connectionPath));
        else if (connectionFile != "-")
            QVERIFY(test::writeFile(connectionPath, connectionFile));

        const Run run =
            runCli({QStringLiteral("sync"), QStringLiteral("--data-dir"), native(m_dir->filePath(dataDir))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(m_copy));
    }

    // A daily log that cannot be written is said once; the run and its lines on stderr go on.
    void unwritableDailyLog()
    {
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        // A folder where today's log file would be (and tomorrow's, should the run cross midnight).
        for (int day = 0; day < 2; ++day)
            QVERIFY(QDir().mkpath(m_dir->filePath(QDate::currentDate().addDays(day).toString(QStringLiteral("yyyyMMdd"))
                                                  + QStringLiteral(".log"))));

        const Run run = runCli(QStringList{QStringLiteral("sync")} + dataDirArgument());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(counters(run), (QList<int>{4, 0, 0}));
        QCOMPARE(run.messages.constLast(), SyncRuns::finishedLine(false));
        QCOMPARE(run.err.count(QStringLiteral("standard error only")), 1);
    }

    // SIGINT and SIGTERM (Ctrl+C on the console on Windows) stop a sync inside a large file like the stop question's
    // Yes: no result line, exit code 1, "stopped", no temporary file, and every copy either its old or its new self.
    void stopSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void stopSignal()
    {
        QFETCH(int, signal);
        if (!canSendStop(signal))
            QSKIP("no such stop to send here");
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        // Large files, copied one after another on the running thread; the copies hold an old version.
        const int kFiles = 4;
        QVERIFY(writeBigFiles(m_draft, kFiles));
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(test::writeFile(m_copy + QStringLiteral("/big%1.bin").arg(i), "old big"));

        bool seenTemp = false;
        const Run run =
            runCliAndSignal(QStringList{QStringLiteral("sync")} + dataDirArgument(), m_copy, signal, seenTemp);
        if (!seenTemp || (run.exitCode == 0 && !run.json.value(QLatin1String("stopped")).toBool(true)))
            QSKIP("the sync finished before it could be stopped");

        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.json.value(QLatin1String("stopped")).toBool(), run.out.constData());
        // One closing line, which says that the sync was stopped and what it did; no result line, no line that
        // says it was done.
        QVERIFY2(run.messages.constLast().startsWith(QStringLiteral("批量同步已中断：已更新文件 ")), qPrintable(run.err));
        for (const QString& message : run.messages)
            QVERIFY2(!message.startsWith(QStringLiteral("文件夹同步完成")) && message != SyncRuns::finishedLine(false),
                     qPrintable(run.err));
        QVERIFY(!hasTempFile(m_copy));
        int old = 0;
        for (int i = 0; i < kFiles; ++i) {
            const QString copy = m_copy + QStringLiteral("/big%1.bin").arg(i);
            const QByteArray head = test::readFile(copy).left(16);
            if (head == "old big")
                ++old;
            else
                QCOMPARE(QFileInfo(copy).size(), qint64(256) << 20);
        }
        QVERIFY(old >= 1);
    }

    // A stop signalled before the run begins (here pending from before the program started) ends it before
    // anything is touched: "stopped", exit code 1, the drafts, copies and entries as they were.
    void stopBeforeTheRun_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("sync, SIGINT") << QStringList{QStringLiteral("sync")} << int(SIGINT)
                                      << QStringList{
                                             QStringLiteral("批量同步已中断：已更新文件 0 个，删除旧文件(夹) 0 个。")};
        QTest::newRow("deletion, SIGTERM")
            << QStringList{QStringLiteral("delete-sync-targets"), QStringLiteral("--yes")} << int(SIGTERM)
            << QStringList{
                   QStringLiteral("批量删除勾选的同步后目标数据已中断：已更新文件 0 个，删除旧文件(夹) 0 个。")};
    }
    void stopBeforeTheRun()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        QFETCH(QStringList, command);
        QFETCH(int, signal);
        QFETCH(QStringList, lines);
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        QCOMPARE(runCli(QStringList{QStringLiteral("sync")} + dataDirArgument()).exitCode, 0);
        QVERIFY(test::writeFile(m_draft + QStringLiteral("/new.txt"), "a sync would copy this"));
        const auto before = snapshot(m_dir->path() + QStringLiteral("/drafts")).values()
                            + snapshot(m_target).values();
        const QList<QStringList> allEntries = entries(*store);

        const Run run = runCliSignalledBeforeStart(command + dataDirArgument(), signal);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.json.value(QLatin1String("stopped")).toBool(), run.out.constData());
        QCOMPARE(counters(run), (QList<int>{0, 0, 0}));
        QCOMPARE(run.messages, lines);
        QCOMPARE(snapshot(m_dir->path() + QStringLiteral("/drafts")).values() + snapshot(m_target).values(), before);
        QCOMPARE(entries(*store), allEntries);
#endif
    }

    // A stop signal once the work has ended changes nothing: no stop line, "stopped": false, the exit code of a run
    // that went to its end. The work's first line is that of a missing source (the first entry by name); standard
    // error is a pipe that is full until the signal has been sent, so the program waits on that line, alive, while
    // the work copies the other entries and ends behind it; the signal comes before the result has been handled.
    void signalAfterTheWork()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        const std::unique_ptr<Connection> store = makeStore(QStringLiteral("sqlite"));
        QVERIFY(store);
        const QString missing = m_dir->path() + QStringLiteral("/drafts/0 已删除");
        QVERIFY(insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("0 已删除"), native(missing),
                                   native(m_target), true));
        QVERIFY(ExecSql(*store, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE draft_name = ?"),
                        {true, QStringLiteral("0 已删除")}));
        QVERIFY(test::writeFile(m_draft + QStringLiteral("/large.bin"), QByteArray(16 << 20, 'l')));
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        for (const int end : ends)
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        qint64 filler = 0;
        for (char byte = '#'; ::write(ends[1], &byte, 1) == 1;)
            ++filler;
        ::fcntl(ends[1], F_SETFL, 0);
        const int writeEnd = ends[1];
        QProcess process;
        process.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
        process.start(QStringLiteral(VANTOR_CLI_PATH), QStringList{QStringLiteral("sync")} + dataDirArgument());
        QVERIFY(process.waitForStarted());
        ::close(writeEnd);
        // The copies are made: a moment more and the work has ended.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_mediaCopy) && snapshot(m_copy) == snapshot(m_draft), 30000);
        QTest::qWait(500);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);

        QByteArray err;
        char buffer[4096];
        pollfd readable{ends[0], POLLIN, 0};
        for (ssize_t got = 1; got > 0 && ::poll(&readable, 1, 30000) > 0;) {
            got = ::read(ends[0], buffer, sizeof buffer);
            err.append(buffer, std::max<ssize_t>(got, 0));
        }
        ::close(ends[0]);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(err.left(filler), QByteArray(filler, '#'));
        const Run run = finishCliRun({process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                                      process.readAllStandardOutput(), QString::fromUtf8(err.mid(filler))});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.json.value(QLatin1String("stopped")).toBool(true), false);
        QCOMPARE(counters(run), (QList<int>{5, 0, 0}));
        QStringList lines = run.messages;
        lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("正在")); });
        QCOMPARE(lines.join(QLatin1Char('\n')),
                 QStringList({native(missing) + QDir::separator() + QStringLiteral("目录或文件不存在!"),
                              QStringLiteral("文件夹同步完成，共更新文件 5 个，删除旧文件(夹) 0 个！"),
                              SyncRuns::finishedLine(false)})
                     .join(QLatin1Char('\n')));
#endif
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("sync with a folder") << QStringList{QStringLiteral("sync"), QStringLiteral("a")};
        QTest::newRow("sync --data-dir without folder")
            << QStringList{QStringLiteral("sync"), QStringLiteral("--data-dir")};
        QTest::newRow("sync two data folders")
            << QStringList{QStringLiteral("sync"), QStringLiteral("--data-dir"), QStringLiteral("a"),
                           QStringLiteral("--data-dir"), QStringLiteral("b")};
        QTest::newRow("sync unknown flag") << QStringList{QStringLiteral("sync"), QStringLiteral("--force")};
        QTest::newRow("deletion --reverse")
            << QStringList{QStringLiteral("delete-sync-targets"), QStringLiteral("--reverse"), QStringLiteral("--yes")};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("usage:")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSyncCli)
#include "TestSyncCli.moc"
