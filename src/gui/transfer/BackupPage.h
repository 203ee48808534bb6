#pragma once

#include "transfer/BackupRuns.h"
#include "transfer/RunPage.h"

#include <optional>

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
    QProgressBar* ProgressBar5 = nullptr;   // the files of the current draft: per row, from 0
    QTimer* progressTimer = nullptr;        // moves ProgressBar5 while a backup run is active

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
};

} // namespace vantor
