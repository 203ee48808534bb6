#include "transfer/SyncPage.h"

#include "projects/ProjectLists.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <thread>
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
    : QObject(&window)
    , m_window(window)
    , m_lists(lists)
    , m_run(new TransferRun(this))
{
    setObjectName(QStringLiteral("syncPage"));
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
    connect(m_run, &TransferRun::lineAdded, this, [this](const QString& line) { m_window.logmsg(line); });
    connect(m_run, &TransferRun::finished, this, &SyncPage::runFinished);

    // A stop question, this page's or the window's on closing, holds the run at its next directory entry (or within
    // 50 ms inside a large file) until it is answered; a Yes releases it through StopRequested.
    connect(&window, &MainWindow::stopQuestionOpened, this, [this] { m_paused = true; });
    connect(&window, &MainWindow::stopQuestionClosed, this, [this] {
        m_paused = m_window.stopQuestionOpen();
        if (!m_askingStop)
            flushPendingResult();
    });
    transfer::SyncEngine& engine = m_run->engine();
    engine.setHook([this, &engine] {
        while (m_paused.load() && !engine.StopRequested.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (m_testHook)
            m_testHook();
    });
    window.addRunStopper([this] { stopAndWait(); });
}

SyncPage::~SyncPage()
{
    // The worker's hook reads this page's members: the run ends (stopped, joined) before they go.
    m_paused = false;
    delete m_run;
}

void SyncPage::setRunHookForTesting(std::function<void()> hook)
{
    m_testHook = std::move(hook);
}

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
    // Another run (the deletion, the backup page's): refused before anything is asked.
    if (!syncRunning() && m_window.refuseWhileRunning())
        return;
    // Asked every time, also during this page's run, where a Yes leads to the stop question. A run that ends while
    // the question is open closes after it.
    const bool running = syncRunning();
    m_askingStop = running;
    const bool yes = confirm(SyncRuns::reverseQuestion());
    m_askingStop = false;
    if (!yes) {
        flushPendingResult();
        return;
    }
    if (running) {
        askStop(true);
        return;
    }
    startRun(Mode::Reverse);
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
    m_askingStop = true;
    m_window.askStopQuestion([this] { m_run->requestStop(); });
    m_askingStop = false;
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
    if (!SyncRuns::readTickedRows(*store, false, rows, &error))
        throw std::runtime_error(QStringLiteral("read the ticked sync entries: %1").arg(error).toStdString());
    TransferRun::Work work;
    if (mode == Mode::Deletion) {
        work = [rows](RunContext& context) { return SyncRuns::deleteTargetsWork(context, rows); };
    } else {
        const bool reverse = mode == Mode::Reverse;
        work = [rows, reverse](RunContext& context) { return SyncRuns::syncWork(context, rows, reverse); };
    }
    m_startTick = steadyMs();
    if (!m_run->start(std::move(work))) {
        m_window.refuseWhileRunning();
        return false;
    }
    // The result arrives through the event loop, so the controls can follow the start here.
    m_mode = mode;
    m_pendingResult.reset();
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
        transfer::SyncEngine& engine = m_run->engine();
        showProgress(engine.ProcessedFiles, engine.TotalFiles);
        return;
    }
    tmr1Timer();
}

void SyncPage::tmr1Timer()
{
    transfer::SyncEngine& engine = m_run->engine();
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
    // Nothing to do is all done (a range of 0 to 0 would show a busy bar).
    if (total <= 0) {
        ProgressBar7->setRange(0, 1);
        ProgressBar7->setValue(1);
        return;
    }
    const int maximum = int(qMin<qint64>(total, INT_MAX));
    ProgressBar7->setRange(0, maximum);
    ProgressBar7->setValue(int(std::clamp<qint64>(done, 0, maximum)));
}

void SyncPage::runFinished(const RunResult& result)
{
    // Never under an open question: the closing steps and their box follow its answer.
    if (m_askingStop || m_window.stopQuestionOpen()) {
        m_pendingResult = result;
        return;
    }
    const Mode mode = std::exchange(m_mode, Mode::Idle);
    if (mode == Mode::Deletion)
        deletionEnded(result);
    else
        syncEnded(mode == Mode::Reverse, result);
}

void SyncPage::flushPendingResult()
{
    if (!m_pendingResult)
        return;
    const RunResult result = *m_pendingResult;
    m_pendingResult.reset();
    runFinished(result);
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
    transfer::SyncEngine& engine = m_run->engine();
    showProgress(engine.ProcessedFiles, engine.TotalFiles);
    // Only the entries whose copies are gone; a failed removal leaves them listed, and the next deletion finds
    // their copies missing and removes them then.
    if (Connection* store = m_window.store())
        SyncRuns::removeRows(*store, result.rowsToRemove);
    m_lists.syncPageEntered();
    m_window.logmsg(SyncRuns::deletionFinishedLine());
}

void SyncPage::stopAndWait()
{
    if (!m_run->isActive())
        return;
    m_run->requestStop();
    m_run->wait();
    // The run's last lines and its result are queued to it: delivered now, before the process ends.
    QCoreApplication::sendPostedEvents(m_run, QEvent::MetaCall);
}

} // namespace vantor
