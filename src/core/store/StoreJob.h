#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vantor {

class Connection;

// What the work of a StoreJob sees on its thread besides its connection: where its lines and progress go, and
// whether it was asked to stop.
class StoreJobContext
{
public:
    virtual ~StoreJobContext() = default;
    // Hands one line to the job's owner; lines arrive in order, before finished.
    virtual void log(const QString& line) = 0;
    // The work's progress: `done` of `total`. Figures given faster than the owner takes them are merged: the owner
    // sees the latest.
    virtual void progress(qint64 done, qint64 total) = 0;
    // Runs `call` on the owner's thread, in order with the lines, before finished: hands over a part of the result
    // while the work goes on. Dropped with the lines when the job is destroyed first.
    virtual void handOver(std::function<void()> call) = 0;
    virtual bool stopRequested() const = 0;
};

// Work on the store that would hold the window's thread too long (an import of thousands of rows, a batch of
// inserts), done on a worker thread so that the window keeps painting and answering. A Connection is used only on
// the thread that made it: the worker opens a connection of its own on the owner's connection string and folder,
// runs the work with it, and closes it. A SQLite database in memory exists only for the connection that made it:
// such work runs at once inside start(), on the owner's thread and connection. Either way the lines, the progress
// and the end reach the owner's thread through the event loop (queued; lines in slices of a few milliseconds so
// that a backlog never holds it), finished last. One job at a time per object.
class StoreJob : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void(Connection& store, StoreJobContext& job)>;

    explicit StoreJob(QObject* parent = nullptr);
    // Asks the work to stop and waits for its end; lines and the end that have not been delivered are dropped.
    ~StoreJob() override;

    // From start() until finished has been delivered.
    bool isActive() const;

    // Starts `work` with a connection of its own made from `store` (which must be open). False, and nothing
    // started, while a job of this object is active. Call on the owner's thread.
    bool start(const Connection& store, Work work);
    // The work sees stopRequested() from now on; any thread.
    void requestStop();
    // Blocks until the work has ended; the lines and finished still come through the event loop (posted to this
    // object as QEvent::MetaCall events). Returns at once when no work is running.
    void wait();

signals:
    void lineAdded(const QString& line);
    void progressed(qint64 done, qint64 total);
    // After the last line. `opened` is false when the worker's connection could not be opened (`error` says why,
    // passwords masked): the work did not run.
    void finished(bool opened, const QString& error);

private slots:
    // On the owner's thread: the lines and handed-over calls that have come (for at most a few milliseconds), the
    // latest progress, then finished once the work has ended.
    void deliver();

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace vantor
