#include "transfer/BackupPage.h"

#include "projects/ProjectLists.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vantor {

BackupPage::BackupPage(MainWindow& window, ProjectLists& lists)
    : RunPage(window, QStringLiteral("backupPage"))
    , m_lists(lists)
{
    QWidget* page = window.pageBackup;
    auto* row = new QHBoxLayout;
    auto button = [this, page, row](const char* name, const QString& caption, void (BackupPage::*click)()) {
        auto* made = new QPushButton(caption, page);
        made->setObjectName(QLatin1String(name));
        row->addWidget(made);
        connect(made, &QPushButton::clicked, this, click);
        return made;
    };
    bsSkinButton48 = button("bsSkinButton48", tr("批量备份【覆盖】"), &BackupPage::bsSkinButton48Click);
    bsSkinButton53 = button("bsSkinButton53", tr("批量备份【不覆盖】"), &BackupPage::bsSkinButton53Click);
    bsSkinButton52 = button("bsSkinButton52", tr("批量还原"), &BackupPage::bsSkinButton52Click);
    bsSkinButton116 = button("bsSkinButton116", tr("删除勾选的备份后数据"), &BackupPage::bsSkinButton116Click);
    bsSkinButton132 =
        button("bsSkinButton132", tr("移动源草稿到目标路径【不动媒体文件】"), &BackupPage::bsSkinButton132Click);
    row->addStretch();
    // The five long buttons take a row of their own, so that the window's smallest width holds them in any font;
    // the bar and the time below them.
    auto* progressRow = new QHBoxLayout;
    ProgressBar5 = new QProgressBar(page);
    ProgressBar5->setObjectName(QStringLiteral("ProgressBar5"));
    ProgressBar5->setRange(0, 100);
    ProgressBar5->setValue(0);
    progressRow->addWidget(ProgressBar5, 1);
    lblBackupTime = new QLabel(timeText(0, 0, 0, 0), page);
    lblBackupTime->setObjectName(QStringLiteral("lblBackupTime"));
    progressRow->addWidget(lblBackupTime);
    // Below the grid: the page's layout holds the tool strip and the grid.
    auto* pageLayout = qobject_cast<QBoxLayout*>(page->layout());
    pageLayout->addLayout(row);
    pageLayout->addLayout(progressRow);

    // The engine's counters are atomics, read here from the window's thread.
    progressTimer = new QTimer(this);
    progressTimer->setObjectName(QStringLiteral("backupProgressTimer"));
    progressTimer->setInterval(200);
    connect(progressTimer, &QTimer::timeout, this, &BackupPage::showEngineProgress);
}

BackupPage::~BackupPage() = default;

void BackupPage::bsSkinButton48Click()
{
    runButtonClicked(BackupRuns::Kind::Backup);
}

void BackupPage::bsSkinButton53Click()
{
    runButtonClicked(BackupRuns::Kind::BackupKeep);
}

void BackupPage::bsSkinButton52Click()
{
    runButtonClicked(BackupRuns::Kind::Restore);
}

void BackupPage::bsSkinButton116Click()
{
    runButtonClicked(BackupRuns::Kind::Deletion);
}

void BackupPage::bsSkinButton132Click()
{
    runButtonClicked(BackupRuns::Kind::Move);
}

void BackupPage::runButtonClicked(BackupRuns::Kind kind)
{
    // During this page's run any of its buttons is the way to stop it; the run's own closing lines say how it
    // ended, so the question adds none.
    if (m_running) {
        askStop();
        flushPendingResult();
        return;
    }
    if (m_window.refuseWhileRunning())
        return;
    // The destructive ones take No as their default button, as on the sync page; the backups ask nothing.
    const QString question = BackupRuns::question(kind);
    if (!question.isEmpty() && !AskYesNo(question, true))
        return;
    Connection* store = m_window.store();
    if (!store)
        return;
    QList<RunRow> rows;
    QString error;
    if (!BackupRuns::readTickedRows(*store, kind, rows, &error)) {
        m_window.logmsg(tr("读取勾选的备份项目失败: %1").arg(error));
        return;
    }
    if (!startWork([rows, kind](RunContext& context) { return BackupRuns::work(context, kind, rows); }))
        return;
    m_running = kind;
    m_rowStart = 0;
    m_rowProgress = {-1, -1};
    resetProgress(*ProgressBar5, *lblBackupTime);
    progressTimer->start();
}

void BackupPage::showEngineProgress()
{
    transfer::SyncEngine& engine = run()->engine();
    const std::pair<qint64, qint64> progress = progressOf(engine);
    const auto [done, total] = progress;
    const quint64 now = runElapsed();
    // Another draft began when its total changed or what is done went back.
    if (progress.second != m_rowProgress.second || progress.first < m_rowProgress.first)
        m_rowStart = now;
    m_rowProgress = progress;
    showProgress(*ProgressBar5, done, total);
    lblBackupTime->setText(timeText(now, std::max<quint64>(now - m_rowStart, 1), done, total));
    m_window.bsSkinStatusPanel1->setText(QString::fromStdString(engine.StatusText()));
}

void BackupPage::runEnded(const RunResult& result)
{
    if (!m_running)
        return;
    const BackupRuns::Kind kind = *std::exchange(m_running, std::nullopt);
    progressTimer->stop();
    if (result.stopped)
        resetProgress(*ProgressBar5, *lblBackupTime);
    else
        showEngineProgress();
    // Only the entries whose backups are gone; the others stay listed and ticked for another try.
    if (kind == BackupRuns::Kind::Deletion)
        removeDeletedEntries(result, tr("删除备份项目失败: %1"), [this] { m_lists.backupPageEntered(); });
    const QStringList lines = BackupRuns::closingLines(kind, result);
    for (const QString& line : lines)
        m_window.logmsg(line);
    m_window.bsSkinStatusPanel1->setText(lines.constFirst());
}

} // namespace vantor
