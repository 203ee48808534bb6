#pragma once

#include "transfer/TransferRun.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>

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

    // Shows `done` of `total` on `bar`; nothing to do is all done (a range of 0 to 0 would show a busy bar).
    static void showProgress(QProgressBar& bar, qint64 done, qint64 total);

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
};

} // namespace vantor
