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

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

namespace vantor {

namespace {

// The engine's clock (StartTick, PhaseTick): steady milliseconds.
quint64 steadyMs()
{
    return quint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

constexpr double kDayMs = 24.0 * 60 * 60 * 1000;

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

QString SyncPage::clockText(quint64 milliseconds)
{
    const quint64 seconds = milliseconds / 1000 % (24 * 60 * 60);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool SyncPage::syncRunning() const
{
    return m_mode == Mode::Sync || m_mode == Mode::Reverse;
}

void SyncPage::btnExecuteClick()
{
    if (syncRunning()) {
        askStop(false);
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
        askStop(true);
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

void SyncPage::askStop(bool reverse)
{
    RunPage::askStop();
    // Written whatever the answer; the button that asked decides which.
    m_window.logmsg(SyncRuns::finishedLine(reverse));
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
    m_startTick = steadyMs();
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
    const qint64 total = engine.TotalFiles;
    const qint64 done = engine.ProcessedFiles;
    quint64 phase = engine.PhaseTick;
    if (phase < m_startTick)
        phase = 0; // still the previous run's: this one is counting
    const quint64 now = steadyMs();

    if (phase != 0)
        showProgress(done, total);
    else
        ProgressBar7->setValue(ProgressBar7->minimum());
    const QString status = QString::fromStdString(engine.StatusText());
    m_window.bsSkinStatusPanel1->setText(status);
    m_window.logmsg(status);

    // Remaining: the processing phase so far, scaled by what is left of the count; 0 while counting.
    double remaining = 0;
    if (phase != 0 && done > 0)
        remaining = double(now - phase) * std::fabs(double(total) / double(done) - 1.0);
    lbl4->setText(tr("已用 %1 剩余 %2")
                      .arg(clockText(now - m_startTick), clockText(quint64(std::fmod(remaining, kDayMs)))));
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
    // A run that went to its end shows its final counts; a stopped one shows no result.
    if (!result.stopped)
        tmr1Timer();
    tmr1->stop();
    btnExecute->setText(tr("同步(&I)"));
    if (result.stopped)
        return;
    const QString text = SyncRuns::resultText(result);
    m_window.logmsg(text);
    InfoBox(text, tr("提示"), QMessageBox::Ok, result.failed > 0 ? QMessageBox::Warning : QMessageBox::Information);
    m_window.logmsg(SyncRuns::finishedLine(reverse));
}

void SyncPage::deletionEnded(const RunResult& result)
{
    tmr1->stop();
    transfer::SyncEngine& engine = run()->engine();
    showProgress(engine.ProcessedFiles, engine.TotalFiles);
    // Only the entries whose copies are gone; a failed removal leaves them listed, and the next deletion finds
    // their copies missing and removes them then.
    QString error;
    if (Connection* store = m_window.store(); store && !SyncRuns::removeRows(*store, result.rowsToRemove, &error))
        m_window.logmsg(tr("删除同步项目失败: %1").arg(error));
    // The list is read again; a store that cannot be read now is a line, and the run still ends with its own.
    try {
        m_lists.syncPageEntered();
    } catch (const std::exception& failure) {
        m_window.logmsg(QString::fromUtf8(failure.what()));
    }
    for (const QString& line : SyncRuns::deletionClosingLines(result))
        m_window.logmsg(line);
}

} // namespace vantor
