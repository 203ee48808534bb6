#include "transfer/RunPage.h"

#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <cmath>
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

} // namespace

RunPage::RunPage(MainWindow& window, const QString& objectName)
    : QObject(&window)
    , m_window(window)
    , m_run(new TransferRun(this))
{
    setObjectName(objectName);
    // Lines reach the log pane in batches, at most ten times a second: every line on its own would repaint the
    // pane for each one, which on a run of many short rows costs the copy its processor time.
    m_lineBatch.setSingleShot(true);
    m_lineBatch.setInterval(100);
    connect(&m_lineBatch, &QTimer::timeout, this, &RunPage::writePendingLines);
    connect(m_run, &TransferRun::lineAdded, this, [this](const QString& line) {
        m_pendingLines << line;
        if (!m_lineBatch.isActive())
            m_lineBatch.start();
    });
    connect(m_run, &TransferRun::finished, this, &RunPage::runFinished);

    // A stop question, this page's or the window's on closing, holds the run at its next directory entry (or within
    // 50 ms inside a large file) until it is answered; a Yes releases it through StopRequested.
    connect(&window, &MainWindow::stopQuestionOpened, this, [this] { m_paused = true; });
    connect(&window, &MainWindow::stopQuestionClosed, this, [this] {
        m_paused = m_holding || m_window.stopQuestionOpen();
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

RunPage::~RunPage()
{
    // The worker's hook reads this page's members: the run ends (stopped, joined) before they go.
    m_paused = false;
    delete m_run;
}

void RunPage::setRunHookForTesting(std::function<void()> hook)
{
    m_testHook = std::move(hook);
}

void RunPage::showProgress(QProgressBar& bar, qint64 done, qint64 total)
{
    if (total <= 0) {
        bar.setRange(0, 1);
        bar.setValue(1);
        return;
    }
    // A bar counts in int: totals beyond that (bytes of large files) are shown in steps of `scale`.
    const qint64 scale = total / INT_MAX + 1;
    const int maximum = int(total / scale);
    bar.setRange(0, maximum);
    bar.setValue(int(std::clamp<qint64>(done / scale, 0, maximum)));
}

QString RunPage::clockText(quint64 milliseconds)
{
    const quint64 seconds = milliseconds / 1000 % (24 * 60 * 60);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RunPage::timeText(quint64 elapsed, quint64 phaseElapsed, qint64 done, qint64 total)
{
    double remaining = 0;
    if (phaseElapsed > 0 && done > 0)
        remaining = double(phaseElapsed) * std::fabs(double(total) / double(done) - 1.0);
    return tr("已用 %1 剩余 %2").arg(clockText(elapsed), clockText(quint64(std::fmod(remaining, kDayMs))));
}

std::pair<qint64, qint64> RunPage::progressOf(const transfer::SyncEngine& engine)
{
    const qint64 totalBytes = engine.TotalBytes;
    if (totalBytes > 0)
        return {engine.ProcessedBytes.load(), totalBytes};
    return {engine.ProcessedFiles.load(), engine.TotalFiles.load()};
}

void RunPage::showStatus(const QString& status)
{
    m_window.bsSkinStatusPanel1->setText(status);
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    m_window.logmsg(status);
}

quint64 RunPage::runElapsed() const
{
    return steadyMs() - m_startTick;
}

quint64 RunPage::phaseElapsed() const
{
    const quint64 phase = m_run->engine().PhaseTick;
    if (phase == 0 || phase < m_startTick)
        return 0; // still the previous run's, or this one is counting
    return std::max<quint64>(steadyMs() - phase, 1);
}

void RunPage::removeDeletedEntries(const RunResult& result, const QString& failure,
                                   const std::function<void()>& readList)
{
    QString error;
    if (Connection* store = m_window.store(); store && !result.rowsToRemove.isEmpty()) {
        if (SyncRuns::removeRows(*store, result.rowsToRemove, &error))
            m_window.logmsg(SyncRuns::removedRowsText(result.rowsToRemove.size()));
        else
            m_window.logmsg(failure.arg(error));
    }
    try {
        readList();
    } catch (const std::exception& readFailure) {
        m_window.logmsg(QString::fromUtf8(readFailure.what()));
    }
}

void RunPage::resetProgress(QProgressBar& bar, QLabel& time)
{
    bar.setRange(0, 100);
    bar.setValue(0);
    time.setText(timeText(0, 0, 0, 0));
}

bool RunPage::startWork(TransferRun::Work work)
{
    m_startTick = steadyMs();
    m_lastStatus.clear();
    if (!m_run->start(std::move(work))) {
        // Also a run of vantor-cli on this data folder, which this process does not see as active.
        InfoBox(SyncRuns::busyText());
        return false;
    }
    m_pendingResult.reset();
    return true;
}

void RunPage::holdRun(bool hold)
{
    m_holding = hold;
    m_paused = m_holding || m_window.stopQuestionOpen();
}

bool RunPage::askStop()
{
    return holdingResult([this] { return m_window.askStopQuestion([this] { m_run->requestStop(); }); });
}

bool RunPage::holdingResult(const std::function<bool()>& ask)
{
    writePendingLines(); // what the run wrote so far comes before the question's own line
    m_askingStop = true;
    const bool answer = ask();
    m_askingStop = false;
    return answer;
}

void RunPage::writePendingLines()
{
    m_lineBatch.stop();
    const QStringList lines = std::exchange(m_pendingLines, {});
    for (const QString& line : lines)
        m_window.logmsg(line);
}

void RunPage::runFinished(const RunResult& result)
{
    writePendingLines(); // the run's lines come before its closing steps
    // Never under an open question: the closing steps and their box follow its answer.
    if (m_askingStop || m_window.stopQuestionOpen()) {
        m_pendingResult = result;
        return;
    }
    runEnded(result);
}

void RunPage::flushPendingResult()
{
    if (!m_pendingResult)
        return;
    const RunResult result = *m_pendingResult;
    m_pendingResult.reset();
    runFinished(result);
}

void RunPage::stopAndWait()
{
    if (!m_run->isActive())
        return;
    m_closing = true;
    m_run->requestStop();
    m_run->wait();
    // The run's last lines and its result are queued to it: delivered now, before the process ends.
    QCoreApplication::sendPostedEvents(m_run, QEvent::MetaCall);
    writePendingLines();
}

} // namespace vantor
