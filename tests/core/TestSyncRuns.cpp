// The sync runs' core: ticked rows from the store on both engines, and the work of a batch sync, a reverse sync and
// the deletion of the copies on a TransferRun's worker, seen through its lines, its result and the files.
#include "RunToEnd.h"
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "shell/Locations.h"
#include "store/Connection.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>

using namespace vantor;

namespace {

using test::Finished;
using test::runToEnd;

RunRow row(qint64 id, const QString& source, const QString& target, bool draft)
{
    RunRow made;
    made.id = id;
    made.draftName = QStringLiteral("草稿");
    made.source = QDir::toNativeSeparators(source);
    made.target = QDir::toNativeSeparators(target);
    made.draft = draft;
    return made;
}

} // namespace

class TestSyncRuns : public test::DataDirTestCase
{
    Q_OBJECT

    QString path(const QString& relative) const { return m_dir->filePath(relative); }

private slots:
    // The ticked sync entries only, ordered by draft name and then draft before media; the sync target column.
    void tickedRows_data() { test::addEngineRows(); }
    void tickedRows()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("syncruns"));
        QVERIFY(test::openEmptyStore(store, connString));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("乙"), QStringLiteral("/d/b"),
                                   QStringLiteral("/t"), true));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("甲"), QStringLiteral("/m/a.mp4"),
                                   QStringLiteral("/t/media/A.mp4"), false));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("甲"), QStringLiteral("/d/a"),
                                   QStringLiteral("/t"), true));
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, QStringLiteral("甲"), QStringLiteral("/d/a"),
                                   QStringLiteral("/b"), true));
        QVERIFY(setProjectChecks(store, ProjectType::Sync, true));
        QVERIFY(setProjectChecks(store, ProjectType::Backup, true));
        QList<RunRow> rows;
        QVERIFY(SyncRuns::readTickedRows(store, false, rows));
        QStringList seen;
        for (const RunRow& each : rows)
            seen << each.draftName + QLatin1Char(' ') + each.source + QLatin1Char(' ') + each.target +
                        (each.draft ? QStringLiteral(" draft") : QStringLiteral(" media"));
        // Names in the store's order (code points on both engines here: 乙 U+4E59 before 甲 U+7532).
        QCOMPARE(seen, (QStringList{QStringLiteral("乙 /d/b /t draft"), QStringLiteral("甲 /d/a /t draft"),
                                    QStringLiteral("甲 /m/a.mp4 /t/media/A.mp4 media")}));
        QVERIFY(SyncRuns::readTickedRows(store, true, rows));
        QCOMPARE(rows.size(), 2);
        QVERIFY(setEntryCheck(store, rows.at(1).id, false));
        QVERIFY(SyncRuns::readTickedRows(store, false, rows));
        QCOMPARE(rows.size(), 2);
    }

    // A batch sync mirrors a draft onto the folder named like it in its target and brings a media copy up to date;
    // the count includes the media entry; a second run changes nothing; a missing source is one line.
    void batchSync()
    {
        QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿一/draft_content.json")), "{}"));
        QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿一/sub/clip.txt")), "clip"));
        QVERIFY(test::writeFile(path(QStringLiteral("bak/稿一/stale.txt")), "stale"));
        QVERIFY(test::writeFile(path(QStringLiteral("media/a.mp4")), "movie"));
        const QList<RunRow> rows{row(1, path(QStringLiteral("drafts/稿一")), path(QStringLiteral("bak")), true),
                                 row(2, path(QStringLiteral("media/a.mp4")), path(QStringLiteral("bak/media/A1.mp4")), false),
                                 row(3, path(QStringLiteral("media/gone.mp4")), path(QStringLiteral("bak/media/G.mp4")), false)};
        TransferRun run;
        Finished done = runToEnd(run, [&](RunContext& context) { return SyncRuns::syncWork(context, rows, false); });
        QCOMPARE(done.result.updated, 3);
        QCOMPARE(done.result.deleted, 1);
        QCOMPARE(done.result.failed, 0);
        QVERIFY(!done.result.stopped);
        QCOMPARE(done.lines, QStringList{QDir::toNativeSeparators(path(QStringLiteral("media/gone.mp4"))) +
                                         QDir::separator() + QStringLiteral("目录或文件不存在!")});
        QCOMPARE(run.engine().TotalFiles.load(), 4); // two draft files, two media entries
        QCOMPARE(test::readFile(path(QStringLiteral("bak/稿一/sub/clip.txt"))), QByteArray("clip"));
        QCOMPARE(test::readFile(path(QStringLiteral("bak/media/A1.mp4"))), QByteArray("movie"));
        QVERIFY(!QFile::exists(path(QStringLiteral("bak/稿一/stale.txt"))));
        QCOMPARE(SyncRuns::resultText(done.result), QStringLiteral("文件夹同步完成，共更新文件 3 个，删除旧文件(夹) 1 个！"));

        done = runToEnd(run, [&](RunContext& context) { return SyncRuns::syncWork(context, rows, false); });
        QCOMPARE(done.result.updated, 0);
        QCOMPARE(done.result.deleted, 0);
    }

    // Reverse: a missing copy folder leaves the draft whole; a present one is mirrored back over the draft.
    void reverseSync()
    {
        QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿一/draft_content.json")), "{\"v\":1}"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("bak"))));
        const QList<RunRow> rows{row(1, path(QStringLiteral("drafts/稿一")), path(QStringLiteral("bak")), true)};
        TransferRun run;
        Finished done = runToEnd(run, [&](RunContext& context) { return SyncRuns::syncWork(context, rows, true); });
        QCOMPARE(done.lines, QStringList{QDir::toNativeSeparators(path(QStringLiteral("bak/稿一"))) +
                                         QDir::separator() + QStringLiteral("目录或文件不存在!")});
        QCOMPARE(test::readFile(path(QStringLiteral("drafts/稿一/draft_content.json"))), QByteArray("{\"v\":1}"));

        QVERIFY(test::writeFile(path(QStringLiteral("bak/稿一/draft_content.json")), "{\"v\":2}"));
        done = runToEnd(run, [&](RunContext& context) { return SyncRuns::syncWork(context, rows, true); });
        QVERIFY(done.lines.isEmpty());
        QCOMPARE(done.result.updated, 1);
        QCOMPARE(test::readFile(path(QStringLiteral("drafts/稿一/draft_content.json"))), QByteArray("{\"v\":2}"));
    }

    // Failures are lines and results; the result text then says how many failed.
    void failuresAreReported()
    {
#ifdef Q_OS_WIN
        QSKIP("needs a file the engine cannot copy onto: a POSIX permission case");
#else
        QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿一/a.txt")), "a"));
        QVERIFY(test::writeFile(path(QStringLiteral("bak")), "a file where the target folder should be"));
        const QList<RunRow> rows{row(1, path(QStringLiteral("drafts/稿一")), path(QStringLiteral("bak")), true)};
        TransferRun run;
        const Finished done =
            runToEnd(run, [&](RunContext& context) { return SyncRuns::syncWork(context, rows, false); });
        QCOMPARE(done.result.failed, 1);
        QCOMPARE(done.result.failures.size(), 1);
        QCOMPARE(done.lines, done.result.failures);
        QVERIFY2(done.lines.at(0).startsWith(QStringLiteral("建立目录失败: ")), qPrintable(done.lines.at(0)));
        QCOMPARE(SyncRuns::resultText(done.result),
                 QStringLiteral("文件夹同步完成，共更新文件 0 个，删除旧文件(夹) 0 个！有 1 个文件(夹)处理失败，详见日志。"));
#endif
    }

    // A stop asked for before the worker began is kept; one run at a time in the process.
    void stopAndOneRunAtATime()
    {
        QVERIFY(test::writeFile(path(QStringLiteral("drafts/稿一/a.txt")), "a"));
        const QList<RunRow> rows{row(1, path(QStringLiteral("drafts/稿一")), path(QStringLiteral("bak")), true)};
        TransferRun run;
        TransferRun other;
        QSemaphore started;
        QSemaphore release;
        QSignalSpy finished(&run, &TransferRun::finished);
        QVERIFY(run.start([&](RunContext& context) {
            started.release();
            release.acquire(); // the owner asks for the stop meanwhile
            return SyncRuns::syncWork(context, rows, false);
        }));
        started.acquire();
        QVERIFY(TransferRun::anyActive());
        QVERIFY(!other.start([](RunContext&) { return RunResult(); }));
        run.requestStop();
        release.release();
        QVERIFY(finished.wait(30000));
        QVERIFY(finished.takeFirst().at(0).value<RunResult>().stopped);
        QVERIFY(!QFile::exists(path(QStringLiteral("bak/稿一/a.txt"))));
        QVERIFY(!TransferRun::anyActive());

        // A run of another program on the same data folder (its lock file) keeps this one from starting.
        QLockFile elsewhere(Locations::dataFile(QStringLiteral("vantor-run.lock")));
        QVERIFY(elsewhere.tryLock(0));
        QVERIFY(!run.start([](RunContext&) { return RunResult(); }));
        QVERIFY(!TransferRun::anyActive());
        elsewhere.unlock();

        // A program killed between creating the lock file and writing into it leaves an empty file: the next run
        // takes it over instead of refusing for good.
        QFile empty(Locations::dataFile(QStringLiteral("vantor-run.lock")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QSignalSpy ended(&run, &TransferRun::finished);
        QVERIFY(run.start([](RunContext&) { return RunResult(); }));
        QVERIFY(ended.wait(30000));
    }

    // Lines written faster than the owner takes them all arrive, in order, and the owner's other events get in
    // between them: a backlog of lines never holds the window's event loop (its timers, its repaints) to the end.
    void manyLinesInOrderBetweenOtherEvents()
    {
        constexpr int kLines = 200000;
        QSemaphore written;
        QSemaphore release;
        TransferRun run;
        QStringList lines;
        int ticksBetween = 0; // timer events handled while lines were still coming
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, this, [&] { ticksBetween += !lines.isEmpty() && lines.size() < kLines; });
        connect(&run, &TransferRun::lineAdded, this, [&](const QString& line) { lines << line; });
        QSignalSpy finished(&run, &TransferRun::finished);
        QVERIFY(run.start([&](RunContext& context) {
            for (int i = 0; i < kLines; ++i)
                context.log(QString::number(i));
            written.release();
            release.acquire(); // the run goes on while the owner takes the lines
            return RunResult();
        }));
        written.acquire(); // every line is waiting before the owner takes the first
        tick.start();
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), kLines, 60000);
        release.release();
        QVERIFY(finished.wait(30000));
        for (int i = 0; i < kLines; ++i)
            QVERIFY2(lines.at(i) == QString::number(i), qPrintable(lines.at(i)));
        QVERIFY(ticksBetween > 0);
    }

    // The deletion removes copies that their sources hold, keeps the only copy of a lost source and a copy it cannot
    // remove; a copy that is gone is said so, and its entry goes.
    void deleteTargets()
    {
        // A copy as a run leaves it: the same bytes and the same last-write time.
        const auto copied = [this](const QString& from, const QString& to, const QByteArray& bytes) {
            QVERIFY(test::writeFile(path(from), bytes));
            QVERIFY(test::writeFile(path(to), bytes));
            QFile source(path(from));
            QFile copy(path(to));
            QVERIFY(source.open(QIODevice::ReadWrite) && copy.open(QIODevice::ReadWrite));
            const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-3600);
            QVERIFY(source.setFileTime(stamp, QFileDevice::FileModificationTime));
            QVERIFY(copy.setFileTime(stamp, QFileDevice::FileModificationTime));
        };
        copied(QStringLiteral("drafts/稿一/a.txt"), QStringLiteral("bak/稿一/a.txt"), "a");
        copied(QStringLiteral("drafts/稿二/ro.txt"), QStringLiteral("bak/稿二/ro.txt"), "read-only");
        QVERIFY(QFile::setPermissions(path(QStringLiteral("bak/稿二/ro.txt")), QFile::ReadOwner));
        QVERIFY(test::writeFile(path(QStringLiteral("bak/稿三/only.txt")), "the only copy"));
        copied(QStringLiteral("media/a.mp4"), QStringLiteral("bak/media/A.mp4"), "m");
        const QList<RunRow> rows{
            row(1, path(QStringLiteral("drafts/稿一")), path(QStringLiteral("bak")), true),
            row(2, path(QStringLiteral("drafts/稿二")), path(QStringLiteral("bak")), true),
            row(3, path(QStringLiteral("drafts/稿三")), path(QStringLiteral("bak")), true), // its draft is gone
            row(4, path(QStringLiteral("media/a.mp4")), path(QStringLiteral("bak/media/A.mp4")), false),
            row(5, path(QStringLiteral("media/a.mp4")), path(QStringLiteral("bak/media/none.mp4")), false),
        };
        TransferRun run;
        const Finished done =
            runToEnd(run, [&](RunContext& context) { return SyncRuns::deleteTargetsWork(context, rows); });
        QCOMPARE(done.result.rowsToRemove, (QList<qint64>{1, 4, 5}));
        QCOMPARE(done.result.failed, 2); // the kept only copy, the read-only file
        QVERIFY(!QFile::exists(path(QStringLiteral("bak/稿一"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("bak/media/A.mp4"))));
        QVERIFY(QFile::exists(path(QStringLiteral("bak/稿二/ro.txt"))));
        QVERIFY(QFile::exists(path(QStringLiteral("bak/稿三/only.txt"))));
        QVERIFY(QFile::exists(path(QStringLiteral("drafts/稿一/a.txt")))); // sources are never touched
        const QString sep = QDir::separator();
        const QString third = QDir::toNativeSeparators(path(QStringLiteral("bak/稿三"))) + sep;
        QVERIFY(done.lines.contains(QStringLiteral("未删除:") + third + QStringLiteral(" 源数据已不存在")));
        QVERIFY(!done.lines.contains(QStringLiteral("删除:") + third));
        const QString missing = QDir::toNativeSeparators(path(QStringLiteral("bak/media/none.mp4")));
        QVERIFY(done.lines.contains(missing + QStringLiteral("目录或文件不存在!")));
        QVERIFY(done.lines.contains(QStringLiteral("删除:") + missing));
        QVERIFY(std::any_of(done.lines.begin(), done.lines.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("删除失败: ")) && line.contains(QStringLiteral("保留了只读文件"));
        }));
        QFile::setPermissions(path(QStringLiteral("bak/稿二/ro.txt")), QFile::ReadOwner | QFile::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestSyncRuns)
#include "TestSyncRuns.moc"
