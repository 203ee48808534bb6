#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vantor {

namespace transfer {
class SyncEngine;
}

// One ticked entry of a run, read from tb_draft_info on the thread that owns the store and handed to the worker as
// a value (a worker never touches a database connection).
struct RunRow
{
    qint64 id = 0;
    QString draftName;
    QString source; // draft_fold_path_src: the draft folder, or one media file
    QString target; // the type's target column: the folder that receives the draft's copy, or the media file's copy
    bool draft = false; // ifdraft "草稿" (else "媒体")
    bool knownKind = true; // ifdraft is exactly "草稿" or "媒体"; a row of any other kind is refused by every run
    QStringList sharesCopyWith; // the drafts of other entries of the type whose copies are this entry's copy, lie
                                // inside it or hold it (from other sources): every run refuses the entry
};

// How a run ended.
struct RunResult
{
    qint64 updated = 0;  // files copied
    qint64 deleted = 0;  // stale files and folders deleted (mirrors), copies deleted (deletions)
    qint64 failed = 0;   // operations that failed; each has one line in the log and one text in `failures`
    bool stopped = false;
    QStringList failures; // "what: path: the system's reason", in the order they happened
    QList<qint64> rowsToRemove; // deletions: the entries whose copies are gone (the others stay, still ticked)
};

// What the work of a run sees on the worker thread: the engine (its counters, roots and StopRequested) and the log.
class RunContext
{
public:
    RunContext(transfer::SyncEngine& runEngine, std::function<void(const QString&)> log)
        : engine(runEngine)
        , m_log(std::move(log))
    {
    }
    transfer::SyncEngine& engine;
    // Hands one line to the run's owner (in order; queued to the owner's thread).
    void log(const QString& line) const { m_log(line); }
    bool stopRequested() const;
    // Rows the work refused or kept whole (a failure each, beside the engine's FailedItems).
    qint64 refusals = 0;

private:
    std::function<void(const QString&)> m_log;
};

// A run on a worker thread: the owner reads its rows, then start() runs the work, which drives the engine; every
// line the work writes reaches the owner through lineAdded, in order, and the run ends with finished(result), both
// queued to the owner's thread. One run at a time in the whole process (the sync and backup pages and vantor-cli
// share it). The worker touches no widget and no database connection.
class TransferRun : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<RunResult(RunContext&)>;

    explicit TransferRun(QObject* parent = nullptr);
    // Stops a run still going and waits for its end (lines and the result are then no longer delivered).
    ~TransferRun() override;

    // Whether any run of this process is active (from start() until finished has been delivered).
    static bool anyActive();
    bool isActive() const;

    // The engine whose counters, StatusText and ticks the owner polls while the run goes on (any thread may read
    // them). Valid for the lifetime of this object. Its hook belongs to the owner (TransferRun never sets it): the
    // worker calls it after every directory entry, so a hook that waits holds the run there (while a stop question
    // is open, say).
    transfer::SyncEngine& engine();

    // Clears StopRequested, then runs `work` on a worker thread. False (nothing started) when a run of this process
    // is active, or a run of another process on the same data folder (the lock file "vantor-run.lock" there: the
    // window and a scheduled vantor-cli never mirror the same entries at once; a lock file left unreadable by a
    // program killed while writing it is taken over after waiting up to a second). Call on the owner's thread.
    bool start(Work work);
    // Asks the run to stop at its next file (StopRequested); any thread, also from a signal handler's flag.
    void requestStop();
    // Blocks until the worker has ended (the engine stops within one file, or 50 ms inside a large one); the lines
    // and the finished signal then still arrive through the event loop: they are posted to this object as
    // QEvent::MetaCall events, so QCoreApplication::sendPostedEvents(run, QEvent::MetaCall) delivers them at once.
    // Returns at once when no run is active.
    void wait();

signals:
    void lineAdded(const QString& line);
    void finished(const vantor::RunResult& result);

private slots:
    // On the owner's thread: emits the lines that have come, in order, then finished once the result is there.
    void deliver();

private:
    // On the worker: hands a line or the result to the owner's thread (a queued deliver() when none is pending).
    void post(const QString* line, const RunResult* result);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vantor

Q_DECLARE_METATYPE(vantor::RunResult)
