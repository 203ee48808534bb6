#pragma once

#include "transfer/TransferRun.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantor {

class MainWindow;
class ProjectLists;

// The run controls of the page "同步..." below the sync list NextGrid3: the batch sync, the reverse sync and the
// deletion of the ticked sync targets, the progress bar, the time label and the run timer. The rows are read here,
// on the window's thread; the work goes to one TransferRun owned by the page, whose lines reach the log pane and
// whose result ends the run here. While a stop question is open the run waits at its next directory entry.
class SyncPage : public QObject
{
    Q_OBJECT

public:
    SyncPage(MainWindow& window, ProjectLists& lists);
    ~SyncPage() override;

    QPushButton* btnExecute = nullptr;     // "批量同步"; "中断(&I)" during a run, "同步(&I)" after it
    QPushButton* bsSkinButton18 = nullptr; // "反向同步"
    QPushButton* bsSkinButton55 = nullptr; // "删除已勾选的同步后目标数据"
    QProgressBar* ProgressBar7 = nullptr;
    QLabel* lbl4 = nullptr;                // "已用 H:MM:SS 剩余 H:MM:SS"
    QTimer* tmr1 = nullptr;                // every 500 ms while a sync run is active

    TransferRun* run() const { return m_run; }
    // Called on the run's worker after every directory entry (and inside large files), after the page's own wait
    // for an open stop question. Set it while no run is active.
    void setRunHookForTesting(std::function<void()> hook);

    // Milliseconds as "H:MM:SS"; whole days drop out.
    static QString clockText(quint64 milliseconds);

public slots:
    // Starts a batch sync of the ticked entries; during this page's sync run it asks the stop question instead.
    void btnExecuteClick();
    // Reverse sync after its confirmation; during this page's sync run the confirmation leads to the stop question.
    void bsSkinButton18Click();
    // Progress, status panel, one status line in the log, elapsed and remaining time.
    void tmr1Timer();
    // Deletes the copies of the ticked entries after the confirmation, then the entries whose copies are gone.
    void bsSkinButton55Click();

private:
    enum class Mode { Idle, Sync, Reverse, Deletion };

    bool syncRunning() const;
    void askStop(bool reverse);
    bool startRun(Mode mode);
    void timerTick();
    void runFinished(const RunResult& result);
    void flushPendingResult();
    void syncEnded(bool reverse, const RunResult& result);
    void deletionEnded(const RunResult& result);
    void stopAndWait();
    void showProgress(qint64 done, qint64 total);

    MainWindow& m_window;
    ProjectLists& m_lists;
    TransferRun* m_run = nullptr;
    Mode m_mode = Mode::Idle;
    quint64 m_startTick = 0;                  // when the run was started, on the engine's clock
    bool m_askingStop = false;                // this page's stop question is open
    std::optional<RunResult> m_pendingResult; // a run that ended while a stop question was open
    std::atomic<bool> m_paused{false};        // a stop question is open: the worker waits in the hook
    std::function<void()> m_testHook;
};

} // namespace vantor
