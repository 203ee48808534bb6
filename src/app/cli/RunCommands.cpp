#include "cli/RunCommands.h"

#include "cli/JsonText.h"

#include "shell/CrashLog.h"
#include "shell/IniFile.h"
#include "shell/Locations.h"
#include "shell/Logger.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <stdlib.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace vantor::cli {

namespace {

// How often the engine's status text may reach the log (when it changed). The window writes it every 500 ms; a
// terminal or a daily log of a nightly job would drown in that.
constexpr int kStatusIntervalMs = 5000;
// How soon a stop signal reaches the run.
constexpr int kSignalPollMs = 50;

const QString kConnectionFile = QStringLiteral("DBSetting.dat");

// --- stop signals --------------------------------------------------------------------------------------------
// The handlers only set this flag; a timer on the main thread turns it into TransferRun::requestStop().

std::atomic<bool> g_stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

#ifdef Q_OS_WIN
BOOL WINAPI onConsoleControl(DWORD type)
{
    g_stopSignalled.store(true);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    // Closing the console, logoff, shutdown: the process ends when this returns; give the run a moment to stop
    // (the engine stops within one file, or 50 ms inside a large one).
    Sleep(2000);
    return FALSE;
}

void installStopHandlers()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
#else
extern "C" void onStopSignal(int)
{
    g_stopSignalled.store(true);
}

void installStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A starter that blocks the two (a service manager between fork and exec, say) would otherwise keep every stop
    // from the run; one that arrived while they were blocked is taken now, and the run does not begin.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}
#endif

// --- the log -------------------------------------------------------------------------------------------------

// The window's log on a terminal: every line, time-stamped, to standard error and to the daily log. A daily log
// that cannot be written is said once (on standard error and in the crash log); the lines go on.
class RunLog
{
public:
    RunLog()
    {
        QObject::connect(&m_logger, &Logger::lineAdded, [](const QString& line) { writeErrLine(line); });
    }

    void write(const QString& message)
    {
        QString error;
        if (m_logger.log(message, &error) || m_fileFailed)
            return;
        m_fileFailed = true;
        writeErrLine(QStringLiteral("vantor-cli: %1; the log goes on on standard error only").arg(error));
        writeCrashLine(error);
    }

private:
    Logger m_logger;
    bool m_fileFailed = false;
};

// --- the store -----------------------------------------------------------------------------------------------

// Points the data folder at `dir` for this process, as VANTOR_DATA_DIR does. Before anything asks for the data
// folder: it is chosen once.
bool useDataDir(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir()) {
        writeErrLine(
            QStringLiteral("vantor-cli: the data folder \"%1\" does not exist").arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
#ifdef Q_OS_WIN
    _wputenv_s(L"VANTOR_DATA_DIR", reinterpret_cast<const wchar_t*>(path.utf16()));
#else
    qputenv("VANTOR_DATA_DIR", QFile::encodeName(path));
#endif
    return true;
}

// What the last call wrote to the exception log since `offset`: the reason a failed open left there.
QString exceptionLogSince(qint64 offset)
{
    QFile file(Locations::exceptionLogPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The program's first connection, opened as start-up opens it (no dialog: a missing string is an error).
std::unique_ptr<Connection> openStore()
{
    const QString file = Locations::dataFile(kConnectionFile);
    if (!IniFile::hasKey(file, QStringLiteral("ConnectionString"), QStringLiteral("ConnString"))) {
        writeErrLine(QStringLiteral("vantor-cli: no connection string in \"%1\" (start Vantor once to configure the "
                                    "store, or name its data folder with --data-dir)")
                         .arg(QDir::toNativeSeparators(file)));
        return nullptr;
    }
    const qint64 logSize = QFileInfo(Locations::exceptionLogPath()).size();
    auto store = std::make_unique<Connection>(QStringLiteral("first"));
    if (OpenConfiguredConnection(*store, kConnectionFile, {}) != 0) {
        const QString reason = exceptionLogSince(logSize);
        writeErrLine(QStringLiteral("vantor-cli: the store named in \"%1\" cannot be opened%2")
                         .arg(QDir::toNativeSeparators(file),
                              reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return nullptr;
    }
    return store;
}


QString resultJson(const RunResult& result, std::optional<qint64> removedRows)
{
    QString out = QStringLiteral("{\"updated\": %1, \"deleted\": %2, \"failed\": %3, \"stopped\": %4")
                      .arg(result.updated)
                      .arg(result.deleted)
                      .arg(result.failed)
                      .arg(result.stopped ? QStringLiteral("true") : QStringLiteral("false"));
    if (removedRows)
        out += QStringLiteral(", \"removed_rows\": %1").arg(*removedRows);
    out += QStringLiteral(", \"failures\": [");
    for (qsizetype i = 0; i < result.failures.size(); ++i)
        out += (i ? QStringLiteral(",\n  ") : QStringLiteral("\n  ")) + jsonString(result.failures.at(i));
    out += result.failures.isEmpty() ? QStringLiteral("]}\n") : QStringLiteral("\n]}\n");
    return out;
}

} // namespace

void writeErrLine(const QString& text)
{
    writeTo(stderr, text.toUtf8() + '\n');
}

void writeOut(const QString& text)
{
    writeTo(stdout, text.toUtf8());
}

void writeTo(std::FILE* stream, const QByteArray& bytes)
{
    // What a closed pipe or a full disk refuses is dropped (SIGPIPE is ignored, see main): the error flag is
    // cleared so that the next line is tried afresh.
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) != std::size_t(bytes.size())
        || std::fflush(stream) != 0)
        std::clearerr(stream);
}

std::optional<RunOptions> parseRunOptions(const QStringList& arguments, const QStringList& ownFlags)
{
    RunOptions options;
    bool dataDirGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--yes")) {
            options.yes = true;
        } else if (ownFlags.contains(argument)) {
            if (!options.flags.contains(argument))
                options.flags << argument;
        } else if (argument == QLatin1String("--data-dir") && i + 1 < arguments.size() && !dataDirGiven
                   && !arguments.at(i + 1).isEmpty()) {
            options.dataDir = arguments.at(++i);
            dataDirGiven = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int refuseWithoutYes(const QString& command, const QString& what, const QString& question)
{
    writeErrLine(QStringLiteral("vantor-cli: %1 %2\nThe window asks first:\n\n%3\n\nAdd --yes to go on.")
                     .arg(command, what, question));
    return 2;
}

int runCommand(const QString& dataDir, const RunCommand& command)
{
    // First, before the store is opened or any file is touched: from here on SIGINT and SIGTERM ask for a stop and
    // never end the process in the middle of something.
    installStopHandlers();
    if (!dataDir.isEmpty() && !useDataDir(dataDir))
        return 1;
    RunLog log;
    const std::unique_ptr<Connection> store = openStore();
    if (!store)
        return 1;
    QList<RunRow> rows;
    QString error;
    if (!command.readRows(*store, rows, &error)) {
        writeErrLine(QStringLiteral("vantor-cli: the ticked %1 cannot be read: %2").arg(command.entries, error));
        return 1;
    }

    // Set on the worker when the work has returned: a signal after that finds nothing to stop, and the result stays
    // as the work made it. Declared before the run, whose end joins the worker.
    std::atomic<bool> workEnded{false};
    TransferRun transfer;
    QEventLoop loop;
    std::optional<RunResult> result;
    QObject::connect(&transfer, &TransferRun::lineAdded, &loop, [&](const QString& line) { log.write(line); });
    QObject::connect(&transfer, &TransferRun::finished, &loop, [&](const RunResult& finished) {
        result = finished;
        loop.quit();
    });

    // A signal acts like the Yes to the window's stop question, while the work goes on.
    bool stopAsked = false;
    const auto stop = [&] {
        stopAsked = true;
        transfer.requestStop();
    };
    QTimer signalPoll;
    signalPoll.setInterval(kSignalPollMs);
    QObject::connect(&signalPoll, &QTimer::timeout, &loop, [&] {
        if (!stopAsked && !result && !workEnded.load() && g_stopSignalled.load())
            stop();
    });

    QString lastStatus;
    const auto writeStatus = [&] {
        const QString status = QString::fromStdString(transfer.engine().StatusText());
        if (status.isEmpty() || status == lastStatus)
            return;
        lastStatus = status;
        log.write(status);
    };
    QTimer statusTimer;
    statusTimer.setInterval(kStatusIntervalMs);
    QObject::connect(&statusTimer, &QTimer::timeout, &loop, writeStatus);

    if (g_stopSignalled.load()) {
        // Stopped before it began: nothing is done, and the run ends as a stopped one does.
        stop();
        result = RunResult{};
        result->stopped = true;
    } else {
        const auto& work = command.work;
        if (!transfer.start([work, rows, &workEnded](RunContext& context) {
                const RunResult done = work(context, rows);
                workEnded.store(true);
                return done;
            })) {
            writeErrLine(QStringLiteral("vantor-cli: ") + SyncRuns::busyText());
            return 1;
        }
        signalPoll.start();
        if (command.statusLines)
            statusTimer.start();
        loop.exec();
        signalPoll.stop();
        statusTimer.stop();
    }
    if (!result) // the loop ends only with the result
        return 1;

    std::optional<qint64> removedRows;
    if (command.removeRows) {
        removedRows = 0;
        if (!result->rowsToRemove.isEmpty()) {
            if (SyncRuns::removeRows(*store, result->rowsToRemove, &error)) {
                removedRows = result->rowsToRemove.size();
                log.write(SyncRuns::removedRowsText(result->rowsToRemove.size()));
            } else {
                const QString failure = QStringLiteral("remove entries: tb_draft_info: %1").arg(error);
                log.write(failure);
                result->failures << failure;
                ++result->failed;
            }
        }
    }
    if (command.statusLines && !result->stopped)
        writeStatus();
    if (command.closingLines)
        for (const QString& line : command.closingLines(*result))
            log.write(line);

    // A reader that has gone away loses the JSON; the exit code still tells how the run went.
    writeOut(resultJson(*result, removedRows));
    return result->stopped || result->failed > 0 || !result->failures.isEmpty() ? 1 : 0;
}

} // namespace vantor::cli
