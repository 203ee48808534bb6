// The runs under faults: a backup disk that fills, a sync target that goes away during the run, a move stopped or
// killed part-way and run again, a store server that stops, a SQLite database that is locked or read-only. Whatever
// happens, nothing is lost, and the log says what happened.
#include "CliRunSupport.h"
#include "RunToEnd.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"
#include "store/Sql.h"
#include "transfer/BackupRuns.h"
#include "transfer/RunSteps.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#endif

using namespace vantor;
using namespace vantor::test;
using Kind = BackupRuns::Kind;

namespace {

RunRow row(const QString& source, const QString& target, bool draft = true)
{
    RunRow made;
    made.draftName = QFileInfo(source).fileName();
    made.source = native(source);
    made.target = native(target);
    made.draft = draft;
    return made;
}

// `count` files of distinct bytes in a few subfolders of `root`.
QMap<QString, QByteArray> manyFiles(int count, int size)
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < count; ++i)
        files.insert(QStringLiteral("层%1/f%2.bin").arg(i % 4).arg(i, 3, 10, QLatin1Char('0')),
                     QByteArray(size, char('a' + i % 26)) + QByteArray::number(i));
    return files;
}

// Writes `files` under `root` with one last-write time, so that two such trees hold each other.
[[maybe_unused]] bool writeTimed(const QString& root, const QMap<QString, QByteArray>& files) // not on Windows
{
    if (!writeFiles(root, files))
        return false;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(root + QLatin1Char('/') + it.key());
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

// Files of `draft` (relative path → bytes) that neither `first` nor `second` holds with those bytes.
QStringList lostFiles(const QMap<QString, QByteArray>& draft, const QString& first, const QString& second)
{
    QStringList lost;
    for (auto it = draft.begin(); it != draft.end(); ++it)
        if (readFile(first + QLatin1Char('/') + it.key()) != it.value()
            && readFile(second + QLatin1Char('/') + it.key()) != it.value())
            lost << it.key();
    return lost;
}

// A file of the store's tables that another connection of this process holds, as another program would.
struct SqliteHolder
{
    QSqlDatabase db;
    explicit SqliteHolder(const QString& file)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(file);
    }
    ~SqliteHolder()
    {
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
};

} // namespace

class TestRunFaults : public DataDirTestCase
{
    Q_OBJECT

    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // The tests' plain literals, read as UTF-8 like the sources.
    QString path(const char* relative) const { return path(QString::fromUtf8(relative)); }
    QString folder(const QString& relative) const { return native(path(relative)) + QDir::separator(); }
    QString folder(const char* relative) const { return folder(QString::fromUtf8(relative)); }
    QString m_mount;

    bool mountTmpfs(const QString& where, const char* options)
    {
#ifdef Q_OS_LINUX
        if (!QDir().mkpath(where) || ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options) != 0)
            return false;
        m_mount = where;
        return true;
#else
        Q_UNUSED(where);
        Q_UNUSED(options);
        return false;
#endif
    }

    // A data folder whose first connection (SQLite) holds the given ticked entries of `type`.
    std::unique_ptr<Connection> storeWith(ProjectType type, const QList<RunRow>& rows)
    {
        auto store = openFirstStore(*m_dir, connectionStringFor(QStringLiteral("sqlite"), m_dir->path()));
        if (!store)
            return nullptr;
        for (const RunRow& entry : rows)
            if (!insertProjectEntry(*store, type, entry.draftName, entry.source, entry.target, true))
                return nullptr;
        return setProjectChecks(*store, type, true) ? std::move(store) : nullptr;
    }

private slots:
    void cleanup()
    {
#ifdef Q_OS_LINUX
        if (!m_mount.isEmpty())
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
#endif
        m_mount.clear();
    }

    // A backup with overwrite onto a 1 MiB disk that fills: every old copy stays whole or is wholly replaced (no
    // partial or temporary file), every file that did not fit is a line naming its path (Chinese, as it is), and
    // the run ends with its closing lines.
    void backupOntoFullDisk()
    {
        const QString backups = path("盘");
        if (!mountTmpfs(backups, "size=1m"))
            QSKIP("a 1 MiB tmpfs cannot be mounted here (needs root)");
        const QMap<QString, QByteArray> fresh{{QStringLiteral("素材 一.bin"), QByteArray(400 << 10, 'n')},
                                              {QStringLiteral("素材 二.bin"), QByteArray(400 << 10, 'm')},
                                              {QStringLiteral("子/素材 三.bin"), QByteArray(400 << 10, 'k')}};
        QMap<QString, QByteArray> old;
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            old.insert(it.key(), QByteArray(200 << 10, 'o'));
        QVERIFY(writeFiles(path("drafts/一月 旅行"), fresh));
        QVERIFY(writeFiles(backups + QStringLiteral("/一月 旅行"), old));

        Finished done = runToEnd([rows = QList<RunRow>{row(path("drafts/一月 旅行"), backups)}](RunContext& context) {
            return BackupRuns::work(context, Kind::Backup, rows);
        });
        done.lines << BackupRuns::closingLines(Kind::Backup, done.result);

        const QMap<QString, QByteArray> after = snapshot(backups + QStringLiteral("/一月 旅行"));
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value() || after.value(it.key()) == old.value(it.key()),
                     qPrintable(it.key()));
        QVERIFY(!hasTempFile(backups));
        QVERIFY(done.result.failed > 0);
        QCOMPARE(done.result.failures.size(), done.result.failed);
        for (const QString& failure : std::as_const(done.result.failures))
            QVERIFY2(failure.startsWith(QStringLiteral("复制失败: ") + folder("drafts/一月 旅行"))
                         && done.lines.contains(failure),
                     qPrintable(failure));
        QVERIFY(done.lines.contains(QStringLiteral("备份【覆盖】:") + folder("drafts/一月 旅行") + QStringLiteral(" 到:")
                                    + native(backups) + QStringLiteral("/一月 旅行/")));
        QCOMPARE(done.lines.mid(done.lines.size() - 2),
                 (QStringList{QStringLiteral("完成备份!"), RunSteps::failuresText(done.result.failed)}));
    }

    // The folder that holds the copies goes away during a sync (in its place a file, as a drive that is gone where
    // nothing can be made): the sync ends with a line for each failure, and the draft keeps every file, in a batch
    // sync and in a reverse sync, where the copy is the source and the draft is mirrored.
    void targetGoneDuringSync_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::newRow("sync") << false;
        QTest::newRow("reverse") << true;
    }
    void targetGoneDuringSync()
    {
        QFETCH(bool, reverse);
        const QMap<QString, QByteArray> draft = manyFiles(80, 3000);
        QVERIFY(writeFiles(path("drafts/稿"), draft));
        if (reverse)
            QVERIFY(writeFiles(path("dst/稿"), draft));
        const QList<RunRow> rows{row(path("drafts/稿"), path("dst"))};
        std::atomic<int> calls{0};
        std::atomic<bool> gone{false};
        const QString target = path("dst");
        TransferRun run;
        // Windows cannot remove a folder that holds the file being copied: the hook tries again on its next call
        // until the folder is gone.
        Finished done = runToEnd(
            run, [rows, reverse](RunContext& context) { return SyncRuns::syncWork(context, rows, reverse); },
            [&] {
                if (run.engine().PhaseTick == 0 || ++calls < 12 || gone)
                    return;
                QDir(target).removeRecursively();
                gone = writeFile(target, "not a folder");
            });
        QVERIFY2(gone, "the target folder could not be removed during the run");
        // In reverse the vanished copy folder must not make the draft's files stale: the mirror sees its source
        // folder gone before it deletes.
        const QStringList lost = lostFiles(draft, path("drafts/稿"), path("drafts/稿"));
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u' ') + u'\n' + done.lines.join(u'\n')));
        QVERIFY2(snapshot(path("drafts/稿")).size() == draft.size() + 4, qPrintable(done.lines.join(u'\n')));
        QVERIFY(!done.result.stopped);
        QVERIFY2(done.result.failed > 0, qPrintable(done.lines.join(u'\n')));
        QCOMPARE(done.result.failures.size(), done.result.failed);
        for (const QString& failure : std::as_const(done.result.failures))
            QVERIFY(done.lines.contains(failure));
    }

    // A move stopped during its deletions leaves the draft folder part-way emptied; run again, it must not make the
    // backup an image of what is left (that would delete from the backup what only the backup still holds).
    void moveStoppedThenRunAgain()
    {
        const QMap<QString, QByteArray> draft = manyFiles(60, 100);
        QVERIFY(writeFiles(path("drafts/稿"), draft));
        QVERIFY(writeFile(path("bak/稿/旧.txt"), "an older backup: the move copies, checks and deletes"));
        const QList<RunRow> rows{row(path("drafts/稿"), path("bak"))};
        const auto move = [rows](RunContext& context) { return BackupRuns::work(context, Kind::Move, rows); };
        const QString first = path("drafts/稿/") + draft.firstKey();
        TransferRun run;
        const Finished stopped = runToEnd(run, move, [&] {
            if (!QFile::exists(first) || snapshot(path("drafts/稿")).size() < draft.size() + 4)
                run.requestStop();
        });
        QVERIFY2(stopped.result.stopped, qPrintable(stopped.lines.join(u'\n')));
        QVERIFY2(!stopped.lines.filter(QStringLiteral("未移动:")).isEmpty(), qPrintable(stopped.lines.join(u'\n')));
        QVERIFY(QFileInfo::exists(path("drafts/稿")));
        QCOMPARE(lostFiles(draft, path("drafts/稿"), path("bak/稿")), QStringList());

        const Finished again = runToEnd(move);
        QCOMPARE(again.result.failed, 0);
        QVERIFY(!QFileInfo::exists(path("drafts/稿")));
        QCOMPARE(lostFiles(draft, path("drafts/稿"), path("bak/稿")), QStringList());
        QVERIFY(!hasTempFile(path("bak")));
        QCOMPARE(QDir(path("bak")).entryList(QDir::Files | QDir::Hidden), QStringList()); // no mark left
    }

#ifndef Q_OS_WIN
    // vantor-cli backup, sync and move killed (SIGKILL) or stopped (SIGINT, as Ctrl+C) at points spread over
    // their run, on two drafts whose older copies are there already (the move renames one draft and copies,
    // checks and deletes the other). After every signal: the drafts of a backup or sync are untouched, every file
    // of a copy holds its old bytes or the draft's, each file of a moved draft is whole in the draft folder or in
    // the backup, and a stopped run leaves no temporary file; a second run completes, leaves the copies equal to
    // the drafts and no temporary file.
    void killedAndRunAgain_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("signal");
        for (const char* command : {"backup", "sync", "move"}) {
            QTest::addRow("%s SIGKILL", command) << QString::fromLatin1(command) << int(SIGKILL);
            QTest::addRow("%s SIGINT", command) << QString::fromLatin1(command) << int(SIGINT);
        }
    }
    void killedAndRunAgain()
    {
        QFETCH(QString, command);
        QFETCH(int, signal);
        const bool move = command == QLatin1String("move");
        const QMap<QString, QByteArray> draft = manyFiles(400, 6000);
        QMap<QString, QByteArray> older = manyFiles(380, 5000); // other bytes under most of the same names
        older.insert(QStringLiteral("旧/只在副本.txt"), "a file the draft no longer has");
        const QStringList names{QStringLiteral("改名"), QStringLiteral("复制")};
        const QString copies = path(move ? "bak" : "dst");
        const auto setUp = [&] {
            QDir(path("drafts")).removeRecursively();
            QDir(copies).removeRecursively();
            for (const QString& name : names)
                if (!writeFiles(path("drafts/") + name, draft))
                    return false;
            // A move renames a draft that has no backup yet and copies the other over its older backup.
            return move ? writeFile(copies + QStringLiteral("/复制/旧.txt"), "older")
                        : writeFiles(copies + QStringLiteral("/改名"), older)
                              && writeFiles(copies + QStringLiteral("/复制"), older);
        };
        QVERIFY(setUp());
        const ProjectType type = command == QLatin1String("sync") ? ProjectType::Sync : ProjectType::Backup;
        const std::unique_ptr<Connection> store =
            storeWith(type, {row(path("drafts/改名"), copies), row(path("drafts/复制"), copies)});
        QVERIFY(store);
        QStringList arguments{command};
        if (move)
            arguments << QStringLiteral("--yes");
        arguments << QStringLiteral("--data-dir") << native(m_dir->path());

        // Each file of the drafts whole in the draft folder or in its copy; the drafts of a backup or sync as they
        // were, and their copies holding old or new bytes in each file.
        const auto intact = [&](const QString& when) -> QString {
            for (const QString& name : names) {
                const QString from = path("drafts/") + name, to = copies + QLatin1Char('/') + name;
                const QStringList lost = lostFiles(draft, from, to);
                if (!lost.isEmpty())
                    return QStringLiteral("%1: %2 lost %3").arg(when, name, lost.first());
                if (move)
                    continue;
                QMap<QString, QByteArray> files = snapshot(from);
                for (auto it = files.begin(); it != files.end(); ++it)
                    if (it.value() != "<dir>" && it.value() != draft.value(it.key()))
                        return QStringLiteral("%1: the draft's %2 changed").arg(when, it.key());
                files = snapshot(to);
                for (auto it = files.begin(); it != files.end(); ++it)
                    if (it.value() != "<dir>" && !it.key().contains(QLatin1String(".vantor-tmp-"))
                        && it.value() != draft.value(it.key()) && it.value() != older.value(it.key()))
                        return QStringLiteral("%1: %2 of the copy holds neither old nor new bytes").arg(when, it.key());
            }
            return {};
        };
        // After a run that completed: the copies are the drafts (a move: only the backups are left).
        const auto completed = [&](const QString& when) -> QString {
            for (const QString& name : names) {
                const QString from = path("drafts/") + name, to = copies + QLatin1Char('/') + name;
                if (move && QFileInfo::exists(from))
                    return QStringLiteral("%1: the moved draft %2 is still there").arg(when, name);
                QMap<QString, QByteArray> copy = snapshot(to);
                if (command == QLatin1String("backup")) { // a backup keeps what only the copy holds
                    copy.remove(QStringLiteral("旧/只在副本.txt"));
                    copy.remove(QStringLiteral("旧"));
                }
                if (!move && copy != snapshot(from))
                    return QStringLiteral("%1: the copy of %2 is not the draft").arg(when, name);
                if (!lostFiles(draft, from, to).isEmpty())
                    return QStringLiteral("%1: %2 lost files").arg(when, name);
            }
            if (hasTempFile(copies) || hasTempFile(path("drafts")))
                return QStringLiteral("%1: a temporary file is left").arg(when);
            return {};
        };

        // The length of a whole run, for the moments of the signals.
        QElapsedTimer clock;
        clock.start();
        const CliRun whole = runCli(arguments);
        const qint64 wholeMs = qMax<qint64>(clock.elapsed(), 20);
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
        QVERIFY2(completed(QStringLiteral("the first run")).isEmpty(), qPrintable(completed(QStringLiteral("the first run"))));

        int interrupted = 0; // rounds the signal reached before the run ended
        for (int round = 1; round <= 8; ++round) {
            QVERIFY(setUp());
            const qint64 at = wholeMs * round / 9 + QRandomGenerator::global()->bounded(wholeMs / 9 + 1);
            const QString when = QStringLiteral("round %1 (%2 ms of %3)").arg(round).arg(at).arg(wholeMs);
            QProcess process;
            process.start(cliPath(), arguments);
            QVERIFY(process.waitForStarted());
            QThread::msleep(at);
            ::kill(pid_t(process.processId()), signal);
            QVERIFY(process.waitForFinished(30000));
            interrupted += process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
            QVERIFY2(intact(when).isEmpty(), qPrintable(intact(when)));
            // Stopped by Ctrl+C (or ended before it came): it cleaned up after itself.
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0) {
                QVERIFY2(process.exitCode() == 1, qPrintable(when + QString::fromUtf8(process.readAllStandardError())));
                QVERIFY2(!hasTempFile(copies) && !hasTempFile(path("drafts")), qPrintable(when));
            }

            const CliRun again = runCli(arguments);
            QVERIFY2(again.exitCode == 0, qPrintable(when + QLatin1Char(' ') + again.err));
            QVERIFY2(completed(when).isEmpty(), qPrintable(completed(when)));
        }
        qInfo("%d of 8 runs of %lld ms interrupted", interrupted, wholeMs);
        QVERIFY2(interrupted > 0, "every signal came after the run had ended");
    }

    // The PostgreSQL server stops before a run (vantor-cli says the store cannot be reached and does nothing) and
    // during a deletion of sync targets (the copies deleted so far are gone, but the entries cannot be removed:
    // the reason says the store cannot be reached, and every entry is still there once the server is back).
    void postgresStops()
    {
        const QString connString = postgresConnectionString();
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, QStringLiteral("postgresql"));
        std::unique_ptr<Connection> store = openFirstStore(*m_dir, connString);
        QVERIFY(store);
        PostgresServer server(*store);
        if (!server.why().isEmpty())
            QSKIP(qPrintable(server.why()));
        for (const QString& name : {QStringLiteral("一"), QStringLiteral("二")}) {
            QVERIFY(writeTimed(path("drafts/") + name, manyFiles(3, 10)));
            QVERIFY(writeTimed(path("dst/") + name, manyFiles(3, 10)));
            QVERIFY(insertProjectEntry(*store, ProjectType::Sync, name, native(path("drafts/") + name),
                                       native(path("dst")), true));
        }
        QVERIFY(setProjectChecks(*store, ProjectType::Sync, true));
        const QList<QStringList> before = entries(*store);

        QVERIFY(server.stop());
        const CliRun refused = runCli({QStringLiteral("delete-sync-targets"), QStringLiteral("--yes"),
                                       QStringLiteral("--data-dir"), native(m_dir->path())});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QLatin1String("cannot be opened")) && refused.err.contains(QLatin1String("127.0.0.1")),
                 qPrintable(refused.err));
        QVERIFY(refused.out.isEmpty());
        QVERIFY(QFileInfo::exists(path("dst/一")));
        QVERIFY(server.start());

        QList<RunRow> rows;
        QString error;
        QVERIFY2(SyncRuns::readTickedRows(*store, false, rows, &error), qPrintable(error)); // open again
        QCOMPARE(rows.size(), 2);
        bool stopped = false;
        const Finished done = runToEnd([rows](RunContext& context) { return SyncRuns::deleteTargetsWork(context, rows); },
                                       [&] {
                                           if (!stopped)
                                               stopped = server.stop();
                                       });
        QVERIFY(stopped);
        QCOMPARE(done.result.rowsToRemove.size(), 2);
        QVERIFY(!SyncRuns::removeRows(*store, done.result.rowsToRemove, &error));
        QVERIFY2(error.contains(QLatin1String("the store cannot be reached")), qPrintable(error));
        QVERIFY(server.start());
        // The connection is made again when the store is next read.
        QVERIFY2(SyncRuns::readTickedRows(*store, false, rows, &error), qPrintable(error));
        QCOMPARE(entries(*store), before);
    }

    // A SQLite database that another program holds locked (an exclusive transaction: nothing can be read; an
    // immediate one: reads work, writes wait and fail) or that lies on a read-only disk: one clear line, no crash,
    // and no entry removed whose backup is still there.
    void sqliteLockedOrReadOnly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says");
        QTest::newRow("exclusive") << "BEGIN EXCLUSIVE" << "locked";
        QTest::newRow("immediate") << "BEGIN IMMEDIATE" << "locked";
        QTest::newRow("read-only") << "ro" << "readonly";
    }
    void sqliteLockedOrReadOnly()
    {
        QFETCH(QString, fault);
        QFETCH(QString, says);
        QVERIFY(writeTimed(path("drafts/稿"), manyFiles(3, 10)));
        QVERIFY(writeTimed(path("bak/稿"), manyFiles(3, 10)));
        std::unique_ptr<Connection> store = storeWith(ProjectType::Backup, {row(path("drafts/稿"), path("bak"))});
        QVERIFY(store);
        const QList<QStringList> before = entries(*store);
        const QString file = path("test.db");
        SqliteHolder holder(file);
        if (fault == QLatin1String("ro")) {
            store.reset();
            // The database file on a disk mounted read-only (root writes to any file of a writable one).
            const QByteArray bytes = readFile(file);
            if (!mountTmpfs(path("ro"), "size=4m"))
                QSKIP("a tmpfs cannot be mounted here (needs root)");
            QVERIFY(writeFile(path("ro/test.db"), bytes));
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::link(path("ro/test.db"), file));
            QCOMPARE(::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                             "size=4m"),
                     0);
        } else {
            QVERIFY(holder.db.open());
            QSqlQuery query(holder.db);
            QVERIFY2(query.exec(fault), qPrintable(query.lastError().text()));
        }
        const CliRun result = runCli({QStringLiteral("delete-backups"), QStringLiteral("--yes"),
                                      QStringLiteral("--data-dir"), native(m_dir->path())});
        QCOMPARE(result.exitCode, 1);
        // Its own lines (the log's, or vantor-cli's before the log begins), not the store's diagnostics.
        QStringList said;
        for (const QString& line : result.err.split(QLatin1Char('\n')))
            if ((kLogLine.match(line).hasMatch() || line.startsWith(QLatin1String("vantor-cli:"))) && line.contains(says))
                said << line;
        QVERIFY2(said.size() == 1, qPrintable(result.err));
        holder.db.rollback();
        holder.db.close();
        Connection reader(QStringLiteral("reader"));
        reader.setConnectionString(connectionStringFor(QStringLiteral("sqlite"), m_dir->path()));
        QVERIFY(reader.open());
        // Whether or not the backup went, its entry could not be removed and stays.
        const QList<QStringList> after = entries(reader);
        QCOMPARE(after, before);
    }
#endif
};

QTEST_GUILESS_MAIN(TestRunFaults)
#include "TestRunFaults.moc"
