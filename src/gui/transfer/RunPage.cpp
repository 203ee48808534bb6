#include "transfer/RunPage.h"

#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "transfer/SyncEngine.h"
#include "transfer/SyncRuns.h"

#include <QCoreApplication>
#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

namespace vantor {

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
    const int maximum = int(qMin<qint64>(total, INT_MAX));
    bar.setRange(0, maximum);
    bar.setValue(int(std::clamp<qint64>(done, 0, maximum)));
}

bool RunPage::startWork(TransferRun::Work work)
{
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
    m_run->requestStop();
    m_run->wait();
    // The run's last lines and its result are queued to it: delivered now, before the process ends.
    QCoreApplication::sendPostedEvents(m_run, QEvent::MetaCall);
    writePendingLines();
}

} // namespace vantor
