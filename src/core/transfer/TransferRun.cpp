#include "transfer/TransferRun.h"

#include "transfer/SyncEngine.h"

#include "shell/Locations.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace vantor {

namespace {

// One run at a time in the whole process: both pages and vantor-cli go through here.
std::atomic<bool> g_runActive{false};

const int kResultType = qRegisterMetaType<vantor::RunResult>("vantor::RunResult");

// The longest the owner's thread spends handing out lines in one go before it lets other events in.
constexpr std::chrono::milliseconds kDeliverySlice{5};

} // namespace

bool RunContext::stopRequested() const
{
    return engine.StopRequested;
}

struct TransferRun::Private
{
    transfer::SyncEngine engine;
    std::thread worker;
    bool active = false;
    // What the worker hands to the owner's thread: its lines in order, then its result. Guarded by a standard
    // mutex of our own (not only by Qt's event queue), so that the thread sanitizer sees the hand-off too; one
    // queued call of deliver() at a time takes whatever has come.
    std::mutex mailLock;
    QStringList mail;
    std::optional<RunResult> result;
    bool deliveryPosted = false;
    // Across processes: the window and a scheduled vantor-cli on the same data folder never run together.
    std::unique_ptr<QLockFile> lock;
};

TransferRun::TransferRun(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    (void)kResultType;
}

TransferRun::~TransferRun()
{
    if (d->worker.joinable()) {
        d->engine.StopRequested = true;
        d->worker.join();
    }
    // The queued lines and result die with this object; the process may start another run.
    if (d->active) {
        d->lock.reset();
        g_runActive = false;
    }
}

bool TransferRun::anyActive()
{
    return g_runActive;
}

bool TransferRun::isActive() const
{
    return d->active;
}

transfer::SyncEngine& TransferRun::engine()
{
    return d->engine;
}

namespace {

// A program killed between creating the lock file and writing its process number into it leaves a file whose
// owner cannot be read; with no age limit such a file would refuse every run for good. A live owner writes its
// number within microseconds of creating the file, so a file still unreadable after a second is taken over, unless
// its owner still holds the system lock on it (removeStaleLockFile checks that on both platforms). Waits at most
// about a second on the calling thread, and only in that case.
bool takeOverUnreadableLock(QLockFile& lock)
{
    if (lock.error() != QLockFile::LockFailedError || lock.getLockInfo(nullptr, nullptr, nullptr))
        return false;
    const QString name = lock.fileName();
    const QDateTime written = QFileInfo(name).lastModified();
    const qint64 waitMs = written.isValid() ? 1000 - written.msecsTo(QDateTime::currentDateTime()) : 0;
    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(waitMs, 1000)));
    if (lock.getLockInfo(nullptr, nullptr, nullptr) || !lock.removeStaleLockFile())
        return false;
    return lock.tryLock(0);
}

} // namespace

bool TransferRun::start(Work work)
{
    bool expected = false;
    if (!g_runActive.compare_exchange_strong(expected, true))
        return false;
    d->lock = std::make_unique<QLockFile>(Locations::dataFile(QStringLiteral("vantor-run.lock")));
    d->lock->setStaleLockTime(0); // a lock is stale only when its process is gone, however long a run takes
    if (!d->lock->tryLock(0) && !takeOverUnreadableLock(*d->lock)) {
        d->lock.reset();
        g_runActive = false;
        return false;
    }
    if (d->worker.joinable())
        d->worker.join(); // a run that ended but whose result has not been delivered yet
    d->active = true;
    // Cleared here, on the owner's thread, before the worker exists: a stop asked for after this is never lost.
    d->engine.StopRequested = false;
    d->worker = std::thread([this, work = std::move(work)] {
        RunContext context(d->engine, [this](const QString& line) { post(&line, nullptr); });
        RunResult result;
        try {
            result = work(context);
        } catch (const std::exception& error) {
            // Nothing below should throw; if it does, the run ends as a failure instead of ending the process.
            const QString text = QStringLiteral("运行出错: ") + QString::fromUtf8(error.what());
            context.log(text);
            result.failures << text;
            ++result.failed;
        }
        post(nullptr, &result);
    });
    return true;
}

void TransferRun::post(const QString* line, const RunResult* result)
{
    std::lock_guard<std::mutex> guard(d->mailLock);
    if (line)
        d->mail << *line;
    if (result)
        d->result = *result;
    if (!d->deliveryPosted) {
        d->deliveryPosted = true;
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
}

void TransferRun::deliver()
{
    // One line at a time from the shared mail: a slot that runs an event loop of its own (a message box) and so
    // calls this again never sees a later line before an earlier one. While the run goes on, at most kDeliverySlice
    // in one call: thousands of lines written at once must not hold the owner's event loop (its timers, its
    // repaints); once the result is there, everything at once (stopAndWait delivers it with sendPostedEvents).
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<QString> line;
        std::optional<RunResult> result;
        {
            std::lock_guard<std::mutex> guard(d->mailLock);
            if (!d->mail.isEmpty() && !d->result && std::chrono::steady_clock::now() - began > kDeliverySlice) {
                QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection); // the rest after other events
                return;
            }
            if (!d->mail.isEmpty()) {
                line = d->mail.takeFirst();
            } else {
                result.swap(d->result);
                d->deliveryPosted = false;
            }
        }
        if (line) {
            emit lineAdded(*line);
            continue;
        }
        if (result) {
            if (d->worker.joinable())
                d->worker.join();
            d->active = false;
            d->lock.reset();
            g_runActive = false;
            emit finished(*result);
        }
        return;
    }
}

void TransferRun::requestStop()
{
    d->engine.StopRequested = true;
}

void TransferRun::wait()
{
    if (d->worker.joinable() && d->worker.get_id() != std::this_thread::get_id())
        d->worker.join();
}

} // namespace vantor
