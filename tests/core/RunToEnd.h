#pragma once

// Runs the work of a run core on a TransferRun and waits for its end: the lines in the order they arrived and the
// result. For the core tests of the runs.

#include "transfer/SyncEngine.h"
#include "transfer/TransferRun.h"

#include <QSignalSpy>
#include <QStringList>

#include <functional>

namespace vantor::test {

struct Finished
{
    QStringList lines;
    RunResult result;
};

// `hook`, when given, is set on the run's engine (called on the worker after every entry).
inline Finished runToEnd(TransferRun& run, TransferRun::Work work, std::function<void()> hook = {})
{
    Finished done;
    QObject::connect(&run, &TransferRun::lineAdded, &run, [&](const QString& line) { done.lines << line; });
    QSignalSpy finished(&run, &TransferRun::finished);
    if (hook)
        run.engine().setHook(std::move(hook));
    if (run.start(std::move(work))) {
        finished.wait(30000);
        if (!finished.isEmpty())
            done.result = finished.takeFirst().at(0).value<RunResult>();
    }
    QObject::disconnect(&run, &TransferRun::lineAdded, &run, nullptr);
    run.engine().setHook({});
    return done;
}

inline Finished runToEnd(TransferRun::Work work, std::function<void()> hook = {})
{
    TransferRun run;
    return runToEnd(run, std::move(work), std::move(hook));
}

} // namespace vantor::test
