#pragma once

// What the tests of vantor-cli's run commands (sync, backup and their kin) share: the built program run on a
// temporary data folder, its log lines and JSON taken apart, trees and entries compared before and after.
// VANTOR_CLI_PATH names the program where the build defines it; otherwise it is taken from bin/ of the build folder
// beside tests/ (a full build makes it).

#include "TestSupport.h"

#include "store/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <functional>

#include <csignal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace vantor::test {

struct CliRun : ProgramRun
{
    QJsonObject json;
    QStringList messages; // the log lines of stderr without their time stamps
    bool allLogLines = true; // every stderr line has the log's form
};

inline QString cliPath()
{
#ifdef VANTOR_CLI_PATH
    return QStringLiteral(VANTOR_CLI_PATH);
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/vantor-cli");
#endif
}

inline const QRegularExpression kLogLine(QStringLiteral("^\\d{8}-\\d\\d:\\d\\d:\\d\\d  (.*)$"));

inline CliRun finishCliRun(ProgramRun base)
{
    base.out = unixLines(base.out);
    base.err = unixLines(base.err);
    CliRun run{std::move(base), {}, {}, true};
    run.json = QJsonDocument::fromJson(run.out).object();
    for (const QString& line : run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = kLogLine.match(line);
        run.allLogLines = run.allLogLines && match.hasMatch();
        run.messages << (match.hasMatch() ? match.captured(1) : line);
    }
    return run;
}

inline CliRun runCli(const QStringList& arguments,
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return finishCliRun(runProgram(cliPath(), arguments, environment));
}

inline QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Every file under `root` (relative path → content) and every folder (relative path → "<dir>").
inline QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo& info = it.fileInfo();
        tree.insert(base.relativeFilePath(path), info.isDir()    ? QByteArray("<dir>")
                                                 : info.isFile() ? readFile(path)
                                                                 : QByteArray("<special>"));
    }
    return tree;
}

inline bool writeFiles(const QString& root, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!writeFile(root + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

// The counters of a result in the order updated, deleted, failed (-1 for a missing one).
inline QList<int> counters(const CliRun& run)
{
    QList<int> list;
    for (const char* key : {"updated", "deleted", "failed"})
        list << run.json.value(QLatin1String(key)).toInt(-1);
    return list;
}

inline QSet<QString> keys(const QJsonObject& object)
{
    const QStringList list = object.keys();
    return {list.begin(), list.end()};
}

// The daily logs of the data folder, line by line without their time stamps.
inline QStringList dailyLogMessages(const QString& dataDir)
{
    QStringList messages;
    const QStringList files = QDir(dataDir).entryList({QStringLiteral("????????.log")}, QDir::Files, QDir::Name);
    for (const QString& name : files)
        for (const QString& line : QString::fromUtf8(unixLines(readFile(dataDir + QLatin1Char('/') + name)))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            messages << kLogLine.match(line).captured(1);
    return messages;
}

inline bool hasTempFile(const QString& root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (it.next().contains(QLatin1String(".vantor-tmp-")))
            return true;
    return false;
}

// (id, ifcheck, btype) of every entry, ordered by id.
inline QList<QStringList> entries(Connection& store)
{
    QList<QStringList> list;
    QSqlQuery query(store.database());
    if (!query.exec(QStringLiteral("SELECT id, ifcheck, btype FROM tb_draft_info ORDER BY id")))
        return {{QStringLiteral("query failed")}};
    while (query.next())
        list << QStringList{query.value(0).toString(), query.value(1).toBool() ? QStringLiteral("ticked") : QString(),
                            query.value(2).toString()};
    return list;
}

// Writes `count` files big<i>.bin of 256 MiB into `folder`: copied on the running thread, long enough to be stopped.
inline bool writeBigFiles(const QString& folder, int count)
{
    const QByteArray chunk(1 << 20, 'h');
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/big%1.bin").arg(i));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
            return false;
        for (int mib = 0; mib < 256; ++mib)
            if (file.write(chunk) != chunk.size())
                return false;
    }
    return true;
}

// Whether runCliAndSignal can send `signal` here. Windows has no signals to send to another process: SIGINT stands
// for Ctrl+C on the program's console there, and SIGTERM (a closing console, a logoff) cannot be sent by a test.
inline bool canSendStop(int signal)
{
#ifdef Q_OS_WIN
    return signal == SIGINT;
#else
    Q_UNUSED(signal);
    return true;
#endif
}

// Sends `signal` to a running program (see canSendStop). On Windows the program runs on a console of its own
// (runCliAndSignal gives it one); this process joins that console for the moment of the Ctrl+C, which it ignores.
inline void sendStop(QProcess& process, int signal)
{
#ifdef Q_OS_WIN
    Q_UNUSED(signal);
    FreeConsole();
    if (AttachConsole(DWORD(process.processId()))) {
        SetConsoleCtrlHandler(nullptr, TRUE);
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        FreeConsole();
    }
#else
    ::kill(pid_t(process.processId()), signal);
#endif
}

// Starts vantor-cli, sends `signal` (see canSendStop) once a temporary copy under `watched` has grown, and waits for
// its end. `signalled` says whether that moment came before the program ended.
inline CliRun runCliAndSignal(const QStringList& arguments, const QString& watched, int signal, bool& signalled)
{
    QProcess process;
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags = (args->flags & ~DWORD(CREATE_NO_WINDOW)) | CREATE_NEW_CONSOLE;
    });
#endif
    process.start(cliPath(), arguments);
    signalled = false;
    if (!process.waitForStarted())
        return {};
    for (int i = 0; i < 20000 && !signalled && process.state() == QProcess::Running; ++i) {
        QDirIterator it(watched, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext() && !signalled)
            signalled = it.next().contains(QLatin1String(".vantor-tmp-")) && it.fileInfo().size() > 0;
        if (!signalled)
            QThread::usleep(500);
    }
    sendStop(process, signal);
    process.waitForFinished(30000);
    return finishCliRun({process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())});
}

#ifndef Q_OS_WIN

// Runs vantor-cli with `modifier` called in the child just before the program starts, and waits for its end.
inline CliRun runCliModified(const QStringList& arguments, const std::function<void()>& modifier)
{
    QProcess process;
    process.setChildProcessModifier(modifier);
    process.start(cliPath(), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return {};
    return finishCliRun({process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                         process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())});
}

// Runs vantor-cli with its standard output or standard error (`fd` 1 or 2) on a pipe that nobody reads any more,
// as after `| head -1` has taken its line: the read end is closed before the program starts.
inline CliRun runCliIntoClosedPipe(const QStringList& arguments, int fd)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    ::close(ends[0]);
    const int writeEnd = ends[1];
    ::fcntl(writeEnd, F_SETFD, FD_CLOEXEC); // the program keeps only its copy on `fd`
    CliRun run = runCliModified(arguments, [writeEnd, fd] { ::dup2(writeEnd, fd); });
    ::close(writeEnd);
    return run;
}

// Runs vantor-cli with `signal` sent before the program starts: blocked and pending across the start, it arrives
// as soon as the program takes it, before anything else has happened.
inline CliRun runCliSignalledBeforeStart(const QStringList& arguments, int signal)
{
    return runCliModified(arguments, [signal] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        ::kill(::getpid(), signal);
    });
}
#endif

#ifndef Q_OS_WIN
// The PostgreSQL test server that scripts/test started (start_postgres), stopped and started again by a test: its
// data folder is asked from the server, its options taken from postmaster.opts there. Usable only as root (the
// server runs as "postgres") and only on the script's own server (a data folder /tmp/vantor-pg.*/data): why() says
// otherwise. The destructor starts a server that is still stopped, so that later tests have it.
class PostgresServer
{
public:
    explicit PostgresServer(Connection& store)
    {
        QSqlQuery query(store.database());
        if (::geteuid() != 0) {
            m_why = QStringLiteral("stopping the PostgreSQL test server needs root");
            return;
        }
        if (!query.exec(QStringLiteral("SHOW data_directory")) || !query.next()) {
            m_why = QStringLiteral("the PostgreSQL server does not tell its data folder");
            return;
        }
        m_data = query.value(0).toString();
        if (!QRegularExpression(QStringLiteral("^/tmp/vantor-pg\\.[^/]+/data$")).match(m_data).hasMatch()
            || !QFile::exists(kBin + QStringLiteral("pg_ctl"))) {
            m_why = QStringLiteral("the PostgreSQL server is not the test script's own (%1)").arg(m_data);
            m_data.clear();
            return;
        }
        // postmaster.opts: the server program, then its options, each in double quotes; -D is pg_ctl's.
        QString opts = QString::fromUtf8(readFile(m_data + QStringLiteral("/postmaster.opts"))).trimmed();
        opts = opts.mid(opts.indexOf(QLatin1Char(' ')) + 1);
        opts.remove(QStringLiteral("\"-D\" \"%1\"").arg(m_data));
        m_options = opts.trimmed();
    }
    ~PostgresServer()
    {
        if (m_stopped)
            start();
    }
    QString why() const { return m_why; }
    bool stop()
    {
        m_stopped = pgCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
        return m_stopped;
    }
    bool start()
    {
        const bool started = pgCtl({QStringLiteral("-l"), m_data + QStringLiteral("/../log/server.log"),
                                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                                    QStringLiteral("start"), QStringLiteral("-o"), m_options});
        m_stopped = m_stopped && !started;
        return started;
    }

private:
    inline static const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
    bool pgCtl(const QStringList& arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), kBin + QStringLiteral("pg_ctl"),
                                                             QStringLiteral("-D"), m_data}
                                                     + arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }
    QString m_why;
    QString m_data;
    QString m_options;
    bool m_stopped = false;
};
#endif

} // namespace vantor::test
