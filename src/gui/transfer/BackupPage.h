#pragma once

#include "transfer/BackupRuns.h"
#include "transfer/RunPage.h"

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantor {

class MainWindow;
class ProjectLists;

// The run controls of the page "备份..." below the backup list NextGrid4: the two batch backups (replacing or
// keeping what the backup folder holds), the restore, the deletion of the ticked backups and the move of draft
// folders to their backup place, with the bar ProgressBar5. The rows are read here, on the window's thread; the
// work goes to the page's run (RunPage). During this page's run every one of its buttons asks the stop question.
class BackupPage : public RunPage
{
    Q_OBJECT

public:
    BackupPage(MainWindow& window, ProjectLists& lists);
    ~BackupPage() override;

    QPushButton* bsSkinButton48 = nullptr;  // "批量备份【覆盖】"
    QPushButton* bsSkinButton53 = nullptr;  // "批量备份【不覆盖】"
    QPushButton* bsSkinButton52 = nullptr;  // "批量还原"
    QPushButton* bsSkinButton116 = nullptr; // "删除勾选的备份后数据"
    QPushButton* bsSkinButton132 = nullptr; // "移动源草稿到目标路径【不动媒体文件】"
    QProgressBar* ProgressBar5 = nullptr;   // the bytes (or files) of the current draft: per row, from 0
    QLabel* lblBackupTime = nullptr;        // "已用 H:MM:SS 剩余 H:MM:SS": the run's time, what is left of the draft
    QTimer* progressTimer = nullptr;        // moves ProgressBar5 and the time while a backup run is active

public slots:
    void bsSkinButton48Click();
    void bsSkinButton53Click();
    void bsSkinButton52Click();
    void bsSkinButton116Click();
    void bsSkinButton132Click();

private:
    void runButtonClicked(BackupRuns::Kind kind);
    void showEngineProgress();
    void runEnded(const RunResult& result) override;

    ProjectLists& m_lists;
    std::optional<BackupRuns::Kind> m_running; // this page's run and its kind
    // The bar is per draft: when the current one began (on runElapsed()'s clock) and its last figures.
    quint64 m_rowStart = 0;
    std::pair<qint64, qint64> m_rowProgress{-1, -1};
};

} // namespace vantor
