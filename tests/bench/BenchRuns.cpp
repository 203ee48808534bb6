// The sync runs in the window, measured three ways (scripts/bench runs):
//   gaps   the longest gap of the window's event loop during a batch sync of a folder of many small files plus
//          one large media file, with the log pane and the run timer going (goal: at most 50 ms);
//   batch  a batch sync over the first N draft folders of a tree against `vantor-cli mirror` of the same folders
//          one after another, in alternating rounds on fresh targets (goal: at most 1.05 x);
//   log    100,000 lines appended to the log pane: the last 1,000 must take no longer than the first 1,000.
//   backup-gaps  the same during a backup with overwrite of a folder holding one large file.
// Usage: vantor-bench-runs gaps SMALL_DIR BIG_FILE | backup-gaps - BIG_FILE | batch DRAFTS_DIR N ROUNDS CLI |
//        log [LINES]
#include "projects/ProjectEntries.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/VantorApplication.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "transfer/TransferRun.h"

#include <QAbstractButton>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace vantor;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A store in a scratch data folder, as start-up opens it.
bool openStore(const QTemporaryDir& scratch, Connection& store)
{
    Locations::setDataDirForTesting(scratch.filePath(QStringLiteral("vantor")));
    QDir().mkpath(Locations::dataDir());
    QFile config(Locations::dataFile(QStringLiteral("DBSetting.dat")));
    if (!config.open(QIODevice::WriteOnly) || config.write("[ConnectionString]\nConnString=Provider=SQLite;Data Source=bench.db\n") < 0)
        return false;
    config.close();
    return OpenConfiguredConnection(store, QStringLiteral("DBSetting.dat"), {}) == 0;
}

// Presses a run button of a page and returns when the run has ended (a result box, if any, answered at once).
double runButton(MainWindow& window, QWidget* page, const char* buttonName)
{
    window.bsSkinPageControl9->setCurrentWidget(page);
    auto* button = window.findChild<QAbstractButton*>(QLatin1String(buttonName));
    if (!button)
        return -1;
    QElapsedTimer timer;
    timer.start();
    MessageBoxes::setHandlerForTesting([](const MessageRequest&) { return QMessageBox::Ok; });
    button->click();
    // Wait in an event loop that sleeps between events, as the program's own does (a spinning wait would take a
    // core from the run).
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!TransferRun::anyActive())
            loop.quit();
    });
    poll.start();
    loop.exec();
    QCoreApplication::processEvents();
    MessageBoxes::setHandlerForTesting({});
    return msSince(timer);
}

double runBatchSync(MainWindow& window)
{
    return runButton(window, window.pageSync, "btnExecute");
}

qint64 fileCount(const QString& root)
{
    qint64 count = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

void addDraft(Connection& store, const QString& folder, const QString& target)
{
    insertProjectEntry(store, ProjectType::Sync, QFileInfo(folder).fileName(), QDir::toNativeSeparators(folder),
                       QDir::toNativeSeparators(target), true);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir scratch;
    VantorApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    Connection store(QStringLiteral("bench"));
    if (!openStore(scratch, store)) {
        out << "cannot open the database\n";
        return 1;
    }
    MainWindow window(&store);
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        window.show();

    if (what == QLatin1String("log")) {
        const int lines = args.value(1, QStringLiteral("100000")).toInt();
        std::vector<double> batches;
        QElapsedTimer timer;
        for (int i = 0; i < lines; ++i) {
            if (i % 1000 == 0)
                timer.restart();
            window.logmsg(QStringLiteral("正在同步: /tmp/bench/draft/%1/clip.mp4").arg(i));
            if (i % 1000 == 999) {
                QCoreApplication::processEvents(); // the lines reach the pane
                batches.push_back(msSince(timer));
            }
        }
        const double first = batches.front(), last = batches.back();
        out << QStringLiteral("log: %1 lines, first 1000 %2 ms, last 1000 %3 ms, last/first %4 (goal <= 1)\n")
                   .arg(lines)
                   .arg(first, 0, 'f', 1)
                   .arg(last, 0, 'f', 1)
                   .arg(last / first, 0, 'f', 2);
        return 0;
    }

    if (what == QLatin1String("gaps") || what == QLatin1String("backup-gaps")) {
        // gaps: a batch sync of SMALL_DIR and BIG_FILE; backup-gaps: a backup with overwrite of BIG_FILE's folder.
        const bool backup = what == QLatin1String("backup-gaps");
        const QString small = args.value(1), big = args.value(2);
        const QString target = scratch.filePath(QStringLiteral("target"));
        QDir().mkpath(target);
        const ProjectType type = backup ? ProjectType::Backup : ProjectType::Sync;
        if (backup) {
            insertProjectEntry(store, type, QStringLiteral("big"), QDir::toNativeSeparators(QFileInfo(big).path()),
                               QDir::toNativeSeparators(target), true);
        } else {
            addDraft(store, small, target);
            insertProjectEntry(store, type, QFileInfo(small).fileName(), QDir::toNativeSeparators(big),
                               QDir::toNativeSeparators(target + QStringLiteral("/media/BIG.bin")), false);
        }
        setProjectChecks(store, type, true);
        // A probe that should run every millisecond; the longest time between two of its runs is the gap.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last)
                longest = std::max(longest, now - last);
            last = now;
        });
        probe.start();
        const double ms = backup ? runButton(window, window.pageBackup, "bsSkinButton48") : runBatchSync(window);
        probe.stop();
        out << QStringLiteral("%1: %2 %3 ms, longest event-loop gap %4 ms (goal <= 50)\n")
                   .arg(what, backup ? QStringLiteral("backup with overwrite") : QStringLiteral("batch sync"))
                   .arg(ms, 0, 'f', 0)
                   .arg(double(longest) / 1e6, 0, 'f', 1);
        return 0;
    }

    if (what == QLatin1String("batch")) {
        const QString drafts = args.value(1);
        const int count = args.value(2, QStringLiteral("20")).toInt();
        const int rounds = args.value(3, QStringLiteral("5")).toInt();
        const QString cli = args.value(4);
        QStringList folders = QDir(drafts).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        folders = folders.mid(0, count);
        const QString windowTarget = scratch.filePath(QStringLiteral("by-window"));
        const QString cliTarget = scratch.filePath(QStringLiteral("by-cli"));
        for (const QString& folder : folders)
            addDraft(store, QDir(drafts).filePath(folder), windowTarget);
        setProjectChecks(store, ProjectType::Sync, true);
        std::vector<double> ours, peer, ratio;
        for (int round = 0; round < rounds; ++round) {
            QDir(windowTarget).removeRecursively();
            QDir(cliTarget).removeRecursively();
            QDir().mkpath(windowTarget);
            QDir().mkpath(cliTarget);
            QProcess::execute(QStringLiteral("sync"), {});
            double windowMs = 0, cliMs = 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0)) {
                    windowMs = runBatchSync(window);
                } else {
                    QElapsedTimer timer;
                    timer.start();
                    for (const QString& folder : folders) {
                        QProcess mirror;
                        mirror.start(cli, {QStringLiteral("mirror"), QDir(drafts).filePath(folder),
                                           QDir(cliTarget).filePath(folder)});
                        mirror.waitForFinished(-1);
                    }
                    cliMs = msSince(timer);
                }
                QProcess::execute(QStringLiteral("sync"), {});
            }
            // Both sides must have done the same work.
            if (fileCount(windowTarget) != fileCount(cliTarget) || fileCount(cliTarget) == 0) {
                out << "batch: the window copied " << fileCount(windowTarget) << " files, vantor-cli "
                    << fileCount(cliTarget) << '\n';
                return 1;
            }
            ours.push_back(windowMs);
            peer.push_back(cliMs);
            ratio.push_back(windowMs / cliMs);
        }
        out << QStringLiteral("batch: %1 draft folders (%6 files), %2 rounds, window %3 ms, vantor-cli mirror one after another "
                              "%4 ms, ratio %5 (goal <= 1.05)\n")
                   .arg(folders.size())
                   .arg(rounds)
                   .arg(median(ours), 0, 'f', 0)
                   .arg(median(peer), 0, 'f', 0)
                   .arg(median(ratio), 0, 'f', 3)
                   .arg(fileCount(cliTarget));
        return 0;
    }
    if (what == QLatin1String("backup")) {
        // A backup of every draft folder of DRAFTS_DIR with overwrite onto an empty backup folder against cp -a of
        // the same folders, and without overwrite onto a complete backup against cp -a -n; alternating rounds.
        const QString drafts = args.value(1);
        const int rounds = args.value(2, QStringLiteral("5")).toInt();
        const QString windowTarget = scratch.filePath(QStringLiteral("by-window"));
        const QString cpTarget = scratch.filePath(QStringLiteral("by-cp"));
        const QStringList folders = QDir(drafts).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& folder : folders)
            insertProjectEntry(store, ProjectType::Backup, folder, QDir::toNativeSeparators(QDir(drafts).filePath(folder)),
                               QDir::toNativeSeparators(windowTarget), true);
        setProjectChecks(store, ProjectType::Backup, true);
        const auto cp = [&](const QStringList& arguments) {
            QElapsedTimer timer;
            timer.start();
            QProcess::execute(QStringLiteral("cp"), arguments);
            return msSince(timer);
        };
        std::vector<double> fullOurs, fullPeer, fullRatio, keepOurs, keepPeer, keepRatio;
        for (int round = 0; round < rounds; ++round) {
            QDir(windowTarget).removeRecursively();
            QDir(cpTarget).removeRecursively();
            QDir().mkpath(windowTarget);
            QProcess::execute(QStringLiteral("sync"), {});
            double ours = 0, peer = 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0))
                    ours = runButton(window, window.pageBackup, "bsSkinButton48");
                else
                    peer = cp({QStringLiteral("-a"), drafts, cpTarget});
                QProcess::execute(QStringLiteral("sync"), {});
            }
            if (fileCount(windowTarget) != fileCount(cpTarget) || fileCount(cpTarget) == 0) {
                out << "backup: the window copied " << fileCount(windowTarget) << " files, cp " << fileCount(cpTarget)
                    << '\n';
                return 1;
            }
            fullOurs.push_back(ours);
            fullPeer.push_back(peer);
            fullRatio.push_back(ours / peer);
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0))
                    ours = runButton(window, window.pageBackup, "bsSkinButton53");
                else
                    peer = cp({QStringLiteral("-a"), QStringLiteral("-n"), drafts + QStringLiteral("/."), cpTarget});
            }
            keepOurs.push_back(ours);
            keepPeer.push_back(peer);
            keepRatio.push_back(ours / peer);
        }
        out << QStringLiteral("backup with overwrite of %1 draft folders (%2 files): window %3 ms, cp -a %4 ms, ratio %5 "
                              "(goal <= 1.0)\n")
                   .arg(folders.size())
                   .arg(fileCount(cpTarget))
                   .arg(median(fullOurs), 0, 'f', 0)
                   .arg(median(fullPeer), 0, 'f', 0)
                   .arg(median(fullRatio), 0, 'f', 3);
        out << QStringLiteral("backup without overwrite onto a complete backup: window %1 ms, cp -a -n %2 ms, ratio %3 "
                              "(goal <= 1.2)\n")
                   .arg(median(keepOurs), 0, 'f', 0)
                   .arg(median(keepPeer), 0, 'f', 0)
                   .arg(median(keepRatio), 0, 'f', 3);
        return 0;
    }
    out << "usage: vantor-bench-runs gaps SMALL_DIR BIG_FILE | batch DRAFTS_DIR N ROUNDS CLI | log [LINES]\n";
    return 2;
}
