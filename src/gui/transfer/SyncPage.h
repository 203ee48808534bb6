#pragma once

#include "transfer/RunPage.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantor {

class MainWindow;
class ProjectLists;

// The run controls of the page "同步..." below the sync list NextGrid3: the batch sync, the reverse sync and the
// deletion of the ticked sync targets, the progress bar, the time label and the run timer. The rows are read here,
// on the window's thread; the work goes to the page's run (RunPage), whose result ends the run here.
class SyncPage : public RunPage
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

public slots:
    // Starts a batch sync of the ticked entries; during this page's sync run it asks the stop question instead.
    void btnExecuteClick();
    // Reverse sync after its confirmation; during this page's sync run the confirmation, which holds the run, leads to
    // the stop question.
    void bsSkinButton18Click();
    // Progress (by bytes once counted), the status panel, the status in the log when it changed, elapsed and
    // remaining time.
    void tmr1Timer();
    // Deletes the copies of the ticked entries after the confirmation, then the entries whose copies are gone.
    void bsSkinButton55Click();

private:
    enum class Mode { Idle, Sync, Reverse, Deletion };

    bool syncRunning() const;
    void askStop();
    // Reads the ticked rows and starts the run; a store that cannot be read writes one line and starts nothing.
    bool startRun(Mode mode);
    void timerTick();
    void runEnded(const RunResult& result) override;
    void syncEnded(bool reverse, const RunResult& result);
    void deletionEnded(const RunResult& result);
    void showProgress(qint64 done, qint64 total);

    ProjectLists& m_lists;
    Mode m_mode = Mode::Idle;
};

} // namespace vantor
