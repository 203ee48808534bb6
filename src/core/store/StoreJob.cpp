#include "store/StoreJob.h"

#include "store/Connection.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vantor {

namespace {

// The longest the owner's thread spends handing out lines in one go before it lets other events in.
constexpr qint64 kDeliverySliceNs = 5'000'000;
// Progress figures reach the owner at most this often (a bar repaints at once on every change it shows); the last
// one always comes before the end.
constexpr int kProgressEveryMs = 50;

// A SQLite database that only the connection that opened it can see.
bool inMemory(const Connection& store)
{
    const QSqlDatabase db = store.database();
    return db.driverName() == QLatin1String("QSQLITE")
        && (db.databaseName() == QLatin1String(":memory:") || db.databaseName().contains(QLatin1String("mode=memory")));
}

} // namespace

// Shared between the owner and the worker; the worker's context writes, deliver() reads, both under `lock`.
struct StoreJob::Private final : StoreJobContext
{
    StoreJob* owner = nullptr;
    std::thread worker;
    std::atomic<bool> stop{false};
    bool active = false;

    // A line, or a call handed over (then `call` is set).
    struct Item
    {
        QString line;
        std::function<void()> call;
    };

    std::mutex lock;
    std::deque<Item> items;
    std::optional<std::pair<qint64, qint64>> progressFigure;
    bool ended = false;
    bool opened = true;
    QString error;
    bool deliveryPosted = false;

    // The owner's side only: the figure held back until kProgressEveryMs have passed since the last one shown.
    std::optional<std::pair<qint64, qint64>> heldFigure;
    QElapsedTimer sinceFigure;
    QTimer* figureTimer = nullptr;

    // Under `lock`: one queued deliver() at a time takes whatever has come.
    void postLocked()
    {
        if (deliveryPosted)
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(owner, "deliver", Qt::QueuedConnection);
    }

    void log(const QString& line) override
    {
        const std::lock_guard guard(lock);
        items.push_back({line, {}});
        postLocked();
    }

    void handOver(std::function<void()> call) override
    {
        const std::lock_guard guard(lock);
        items.push_back({QString(), std::move(call)});
        postLocked();
    }

    void progress(qint64 done, qint64 total) override
    {
        const std::lock_guard guard(lock);
        progressFigure = std::make_pair(done, total);
        postLocked();
    }

    bool stopRequested() const override { return stop; }

    void end(bool wasOpened, const QString& reason)
    {
        const std::lock_guard guard(lock);
        ended = true;
        opened = wasOpened;
        error = reason;
        postLocked();
    }
};

StoreJob::StoreJob(QObject* parent)
    : QObject(parent)
    , d(std::make_shared<Private>())
{
    d->owner = this;
    d->figureTimer = new QTimer(this);
    d->figureTimer->setSingleShot(true);
    connect(d->figureTimer, &QTimer::timeout, this, [this] {
        if (const auto figure = std::exchange(d->heldFigure, std::nullopt)) {
            d->sinceFigure.start();
            emit progressed(figure->first, figure->second);
        }
    });
}

StoreJob::~StoreJob()
{
    d->stop = true;
    if (d->worker.joinable())
        d->worker.join();
}

bool StoreJob::isActive() const
{
    return d->active;
}

bool StoreJob::start(const Connection& store, Work work)
{
    if (d->active)
        return false;
    if (d->worker.joinable())
        d->worker.join(); // ended; its last delivery has been made
    d->active = true;
    d->stop = false;
    {
        const std::lock_guard guard(d->lock);
        d->items.clear();
        d->progressFigure.reset();
        d->ended = false;
        d->opened = true;
        d->error.clear();
    }
    d->heldFigure.reset();
    d->sinceFigure.invalidate();
    d->figureTimer->stop();
    if (inMemory(store)) {
        work(const_cast<Connection&>(store), *d);
        d->end(true, QString());
        return true;
    }
    const QString name = store.name() + QStringLiteral("-job");
    const QString connectionString = store.connectionString();
    const QString baseDir = store.baseDir();
    d->worker = std::thread([job = d.get(), name, connectionString, baseDir, work = std::move(work)] {
        QString error;
        bool opened = false;
        {
            Connection own(name);
            own.setConnectionString(connectionString);
            own.setBaseDir(baseDir);
            opened = own.open(&error);
            if (opened)
                work(own, *job);
        } // closed and unregistered on this thread, before the owner hears of the end
        job->end(opened, error);
    });
    return true;
}

void StoreJob::requestStop()
{
    d->stop = true;
}

void StoreJob::wait()
{
    if (d->worker.joinable())
        d->worker.join();
}

void StoreJob::deliver()
{
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        Private::Item item;
        bool haveItem = false;
        std::optional<std::pair<qint64, qint64>> figure;
        bool ended = false;
        bool opened = true;
        QString error;
        {
            const std::lock_guard guard(d->lock);
            if (!d->items.empty()) {
                item = std::move(d->items.front());
                d->items.pop_front();
                haveItem = true;
            } else {
                // Drained: the next line or figure of the worker posts a new delivery.
                figure = std::exchange(d->progressFigure, std::nullopt);
                std::swap(ended, d->ended);
                opened = d->opened;
                error = d->error;
                d->deliveryPosted = false;
            }
        }
        if (!haveItem) {
            if (figure)
                d->heldFigure = figure;
            const bool due = !d->sinceFigure.isValid() || d->sinceFigure.elapsed() >= kProgressEveryMs;
            if (d->heldFigure && (due || ended)) {
                d->figureTimer->stop();
                d->sinceFigure.start();
                const auto shown = *std::exchange(d->heldFigure, std::nullopt);
                emit progressed(shown.first, shown.second);
            } else if (d->heldFigure && !d->figureTimer->isActive()) {
                d->figureTimer->start(int(kProgressEveryMs - d->sinceFigure.elapsed()));
            }
            if (ended) {
                if (d->worker.joinable())
                    d->worker.join();
                d->active = false;
                emit finished(opened, error);
            }
            return;
        }
        if (item.call)
            item.call();
        else
            emit lineAdded(item.line);
        if (slice.nsecsElapsed() > kDeliverySliceNs) {
            // The rest on a later turn of the event loop, after what else is waiting.
            const std::lock_guard guard(d->lock);
            d->deliveryPosted = false;
            d->postLocked();
            return;
        }
    }
}

} // namespace vantor
