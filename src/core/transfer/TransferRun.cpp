#include "transfer/TransferRun.h"

#include "transfer/SyncEngine.h"

#include "shell/Locations.h"

#include <QLockFile>
#include <QMetaObject>

#include <atomic>
#include <exception>
#include <thread>

namespace vantor {

namespace {

// One run at a time in the whole process: both pages and vantor-cli go through here.
std::atomic<bool> g_runActive{false};

const int kResultType = qRegisterMetaType<vantor::RunResult>("vantor::RunResult");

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

bool TransferRun::start(Work work)
{
    bool expected = false;
    if (!g_runActive.compare_exchange_strong(expected, true))
        return false;
    d->lock = std::make_unique<QLockFile>(Locations::dataFile(QStringLiteral("vantor-run.lock")));
    d->lock->setStaleLockTime(0); // a lock is stale only when its process is gone, however long a run takes
    if (!d->lock->tryLock(0)) {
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
        // Lines and the result are posted to this object from this one thread, so they arrive in order.
        RunContext context(d->engine, [this](const QString& line) {
            QMetaObject::invokeMethod(this, [this, line] { emit lineAdded(line); }, Qt::QueuedConnection);
        });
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
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (d->worker.joinable())
                    d->worker.join();
                d->active = false;
                d->lock.reset();
                g_runActive = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
    return true;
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
