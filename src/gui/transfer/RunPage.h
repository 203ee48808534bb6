#pragma once

#include "transfer/TransferRun.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QProgressBar;

namespace vantor {

class MainWindow;

// What the run pages ("同步...", "备份...") share: one TransferRun owned by the page, its lines to the log pane,
// the wait of the run at its next directory entry while a stop question (the page's, or the window's on closing)
// or another question that the page asks during its run is open, a result that arrives while a question is open
// held back until it is answered, and the page's stop-and-wait for closing during a run. The page reads its rows on
// the window's thread and starts the work here.
class RunPage : public QObject
{
    Q_OBJECT

public:
    ~RunPage() override;

    TransferRun* run() const { return m_run; }
    // Called on the run's worker after every directory entry (and inside large files), after the page's own wait
    // for an open stop question. Set it while no run is active.
    void setRunHookForTesting(std::function<void()> hook);

    // Shows `done` of `total` on `bar`, also totals beyond an int (scaled down); nothing to do is all done (a range
    // of 0 to 0 would show a busy bar).
    static void showProgress(QProgressBar& bar, qint64 done, qint64 total);
    // Milliseconds as "H:MM:SS"; whole days drop out.
    static QString clockText(quint64 milliseconds);
    // "已用 H:MM:SS 剩余 H:MM:SS": `elapsed` since the start; the remaining time is the processing phase so far
    // (since `phaseElapsed` ms) scaled by what is left of `total`; 0 while nothing is done.
    static QString timeText(quint64 elapsed, quint64 phaseElapsed, qint64 done, qint64 total);
    // What the bar shows of a run: bytes once the run has counted some, files otherwise (a deletion, a run of
    // empty files), as done and total.
    static std::pair<qint64, qint64> progressOf(const transfer::SyncEngine& engine);

protected:
    RunPage(MainWindow& window, const QString& objectName);

    // Starts `work` on the page's run. False, after the busy box, when a run (of this process or of another one on
    // the same data folder) is active.
    bool startWork(TransferRun::Work work);
    // The stop question on this page's run (Yes: stop at the next file). A result that arrives meanwhile waits for
    // flushPendingResult(), so that the caller can write its own line first.
    bool askStop();
    // Calls `ask` (a box) with the run's result held back, as askStop() does; then flushPendingResult() is due.
    bool holdingResult(const std::function<bool()>& ask);
    void flushPendingResult();
    // Whether a run ended under a question and its result waits for flushPendingResult().
    bool resultPending() const { return m_pendingResult.has_value(); }
    // Holds the run at its next directory entry, as an open stop question does, while a question of the page's own
    // is open (true), until released (false; a stop question still open keeps holding it). A stop releases it too.
    void holdRun(bool hold);
    // The end of a run, never under an open question.
    virtual void runEnded(const RunResult& result) = 0;
    // Writes the engine's status text to the status panel, and to the log when it differs from the last line this
    // run wrote there (a large file keeps one status for many ticks).
    void showStatus(const QString& status);
    // The clock of the run: since startWork(), on the steady clock, in milliseconds.
    quint64 runElapsed() const;
    // The processing phase of this run so far (PhaseTick), 0 while it is counting.
    quint64 phaseElapsed() const;
    // After a deletion: the entries whose copies are gone (RunResult::rowsToRemove) leave the store, with a line that
    // counts them, or the line `failure` with the reason (they stay listed, and the next deletion finds their copies
    // missing and removes them then); then `readList` reads the page's list again, a store that cannot be read being
    // one line. The run's closing lines are the caller's.
    void removeDeletedEntries(const RunResult& result, const QString& failure, const std::function<void()>& readList);
    // Whether the window is closing: the run was stopped for the program's end, and no box may be shown.
    bool closing() const { return m_closing; }
    // The bar and the time label back at their start, after a stop.
    static void resetProgress(QProgressBar& bar, QLabel& time);

    MainWindow& m_window;

private:
    void runFinished(const RunResult& result);
    void writePendingLines();
    void stopAndWait();

    TransferRun* m_run = nullptr;
    bool m_askingStop = false;                // this page's question is open
    bool m_holding = false;                   // holdRun(true): a question of the page's own holds the run
    std::optional<RunResult> m_pendingResult; // a run that ended while a question was open
    std::atomic<bool> m_paused{false};        // a question holds the run: the worker waits in the hook
    std::function<void()> m_testHook;
    QStringList m_pendingLines; // lines of the run not yet in the log pane
    QTimer m_lineBatch;
    quint64 m_startTick = 0; // when the run was started, on the engine's clock
    QString m_lastStatus;    // the last status line this run wrote to the log
    bool m_closing = false;  // stopAndWait() for the window's end
};

} // namespace vantor
