#include "transfer/SyncPage.h"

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

#include <utility>

namespace vantor {

namespace {

// The two destructive questions (reverse sync, deletion) take No as their default button, so that a reflex Enter
// empties nothing.
bool confirm(const QString& question)
{
    return AskYesNo(question, true);
}

} // namespace

SyncPage::SyncPage(MainWindow& window, ProjectLists& lists)
    : RunPage(window, QStringLiteral("syncPage"))
    , m_lists(lists)
{
    QWidget* page = window.pageSync;
    auto* row = new QHBoxLayout;
    auto button = [page, row](const char* name, const QString& caption) {
        auto* made = new QPushButton(caption, page);
        made->setObjectName(QLatin1String(name));
        row->addWidget(made);
        return made;
    };
    btnExecute = button("btnExecute", tr("批量同步"));
    bsSkinButton18 = button("bsSkinButton18", tr("反向同步"));
    bsSkinButton55 = button("bsSkinButton55", tr("删除已勾选的同步后目标数据"));
    ProgressBar7 = new QProgressBar(page);
    ProgressBar7->setObjectName(QStringLiteral("ProgressBar7"));
    ProgressBar7->setRange(0, 100);
    ProgressBar7->setValue(0);
    row->addWidget(ProgressBar7, 1);
    lbl4 = new QLabel(tr("已用 0:00:00 剩余 0:00:00"), page);
    lbl4->setObjectName(QStringLiteral("lbl4"));
    row->addWidget(lbl4);
    // Below the grid: the page's layout holds the tool strip and the grid.
    qobject_cast<QBoxLayout*>(page->layout())->addLayout(row);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setInterval(500);

    connect(btnExecute, &QPushButton::clicked, this, &SyncPage::btnExecuteClick);
    connect(bsSkinButton18, &QPushButton::clicked, this, &SyncPage::bsSkinButton18Click);
    connect(bsSkinButton55, &QPushButton::clicked, this, &SyncPage::bsSkinButton55Click);
    connect(tmr1, &QTimer::timeout, this, &SyncPage::timerTick);
}

SyncPage::~SyncPage() = default;

bool SyncPage::syncRunning() const
{
    return m_mode == Mode::Sync || m_mode == Mode::Reverse;
}

void SyncPage::btnExecuteClick()
{
    if (syncRunning()) {
        askStop();
        return;
    }
    if (m_window.refuseWhileRunning())
        return;
    startRun(Mode::Sync);
}

void SyncPage::bsSkinButton18Click()
{
    if (!syncRunning()) {
        // Another run (the deletion, the backup page's) is refused before anything is asked.
        if (!m_window.refuseWhileRunning() && confirm(SyncRuns::reverseQuestion()))
            startRun(Mode::Reverse);
        return;
    }
    // Asked during this page's run too, where a Yes leads to the stop question. The confirmation holds the run as
    // the stop question does, and a Yes keeps it held into the stop question: that asks about the run as it was
    // when the button was clicked. A run that ended all the same (past its last file) closes after the
    // confirmation, without a stop question.
    holdRun(true);
    const bool yes = holdingResult([] { return confirm(SyncRuns::reverseQuestion()); });
    if (yes && !resultPending())
        askStop();
    holdRun(false);
    flushPendingResult();
}

void SyncPage::bsSkinButton55Click()
{
    if (m_window.refuseWhileRunning())
        return;
    if (!confirm(SyncRuns::deletionQuestion()))
        return;
    startRun(Mode::Deletion);
}

void SyncPage::askStop()
{
    // A Yes ends the run with its own closing line; a No lets it go on without one.
    RunPage::askStop();
    flushPendingResult();
}

bool SyncPage::startRun(Mode mode)
{
    Connection* store = m_window.store();
    if (!store)
        return false;
    // The rows are read here, on the thread that owns the connection; the worker gets them as values.
    QList<RunRow> rows;
    QString error;
    if (!SyncRuns::readTickedRows(*store, false, rows, &error)) {
        m_window.logmsg(tr("读取勾选的同步项目失败: %1").arg(error));
        return false;
    }
    TransferRun::Work work;
    if (mode == Mode::Deletion) {
        work = [rows](RunContext& context) { return SyncRuns::deleteTargetsWork(context, rows); };
    } else {
        const bool reverse = mode == Mode::Reverse;
        work = [rows, reverse](RunContext& context) { return SyncRuns::syncWork(context, rows, reverse); };
    }
    if (!startWork(std::move(work)))
        return false;
    // The result arrives through the event loop, so the controls can follow the start here.
    m_mode = mode;
    if (mode == Mode::Deletion) {
        showProgress(0, rows.size());
    } else {
        ProgressBar7->setValue(0);
        btnExecute->setText(tr("中断(&I)"));
    }
    tmr1->start();
    return true;
}

void SyncPage::timerTick()
{
    if (m_mode == Mode::Deletion) {
        transfer::SyncEngine& engine = run()->engine();
        showProgress(engine.ProcessedFiles, engine.TotalFiles);
        return;
    }
    tmr1Timer();
}

void SyncPage::tmr1Timer()
{
    transfer::SyncEngine& engine = run()->engine();
    const auto [done, total] = progressOf(engine);
    const quint64 phase = phaseElapsed();
    if (phase != 0)
        showProgress(done, total);
    else
        ProgressBar7->setValue(ProgressBar7->minimum());
    showStatus(QString::fromStdString(engine.StatusText()));
    // Remaining: the processing phase so far, scaled by what is left of the bytes (or files); 0 while counting.
    lbl4->setText(timeText(runElapsed(), phase, done, total));
}

void SyncPage::showProgress(qint64 done, qint64 total)
{
    RunPage::showProgress(*ProgressBar7, done, total);
}

void SyncPage::runEnded(const RunResult& result)
{
    const Mode mode = std::exchange(m_mode, Mode::Idle);
    if (mode == Mode::Deletion)
        deletionEnded(result);
    else
        syncEnded(mode == Mode::Reverse, result);
}

void SyncPage::syncEnded(bool reverse, const RunResult& result)
{
    // A run that went to its end shows its final counts; a stopped one puts the bar and the clock back at the start.
    tmr1->stop();
    if (result.stopped)
        resetProgress(*ProgressBar7, *lbl4);
    else
        tmr1Timer();
    btnExecute->setText(tr("同步(&I)"));
    // The result (or what a stopped run did) in the log, the status panel and a box; the last line of a run that
    // went to its end comes after the box.
    const QStringList lines = SyncRuns::closingLines(reverse, result);
    const QStringList told = result.stopped ? lines : lines.mid(0, 1);
    for (const QString& line : told)
        m_window.logmsg(line);
    m_window.bsSkinStatusPanel1->setText(told.constFirst());
    if (!closing())
        InfoBox(told.join(QLatin1Char('\n')), tr("提示"), QMessageBox::Ok,
                result.failed > 0 ? QMessageBox::Warning : QMessageBox::Information);
    for (const QString& line : lines.mid(told.size()))
        m_window.logmsg(line);
}

void SyncPage::deletionEnded(const RunResult& result)
{
    tmr1->stop();
    transfer::SyncEngine& engine = run()->engine();
    showProgress(engine.ProcessedFiles, engine.TotalFiles);
    removeDeletedEntries(result, tr("删除同步项目失败: %1"), [this] { m_lists.syncPageEntered(); });
    for (const QString& line : SyncRuns::deletionClosingLines(result))
        m_window.logmsg(line);
}

} // namespace vantor
