// The drafts page with a large generated index.
//   vantor-bench-catalogue [--drafts N] [--years Y] [--rounds R] [--connection C]
//     the draft import and the list fill beside a bare JSON parse of the same file, for four states of the index
//     against the table: a first import (empty table), unchanged, 1 % of the drafts changed, every draft changed;
//     rounds alternate parse and import+fill; the report gives medians and the median of the per-round ratios,
//     and the parts measured apart from the same table.
//   vantor-bench-catalogue page [--drafts N] ...
//     entering the drafts page the first time (a click on its tab in a new window, the index imported and listed):
//     the CPU time of the window's thread from the click until the list is shown and the loop has been idle for a
//     while, and in a second window the longest gap of the window's event loop meanwhile (a 1 ms timer; it costs
//     CPU of its own, so the two are measured apart); then the resident memory of the process.
//   vantor-bench-catalogue projects [--batch-drafts N] [--media M] [--rounds R] [--connection C]
//     a batch of sync projects for N listed drafts with M media files each (default 200 x 20), from the click on
//     the batch button (the question answered Yes, the target chosen) until its last line: the time, the longest
//     event-loop gap meanwhile, and the entries stored. Each round into a new target folder.
#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftImport.h"
#include "catalogue/DraftListing.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"
#include "cli/DemoTree.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "projects/ProjectCreation.h"
#include "store/Sql.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include <time.h>

using namespace vantor;

namespace {

// Takes a copy so that sorting leaves the caller's round order alone, and needs at least one
// value. Nine rounds give the fifth sorted value, values[4]; with 4, 1, 3, 2 it averages 2 and 3
// to 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Goes through nanoseconds to keep fractions of a millisecond: 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The resident size of the process, in MiB (VmRSS), or -1.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// Runs the event loop (sleeping between events, as the program's own does) for `ms` milliseconds.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct PageEntry
{
    double busyMs = -1;     // the window's thread from the click until the list is shown and the loop idle
    double longestGapMs = -1;
    double totalMs = -1;    // from the click until the list is shown
    double residentMiB = -1;
    int rows = 0;
};

// A new window on `store`, its drafts tab clicked; with `probe` a 1 ms timer records the longest event-loop gap.
PageEntry enterPage(Connection& store, bool probe)
{
    PageEntry entry;
    MainWindow window(&store);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return entry;
    auto* catalogue = window.findChild<DraftCatalogue*>();
    QTabBar* tabs = window.bsSkinPageControl9->tabBar();
    const int tab = window.bsSkinPageControl9->indexOf(window.pageDrafts);
    idle(300);

    QElapsedTimer gap;
    QTimer ticks;
    double longest = 0;
    if (probe) {
        ticks.setInterval(1);
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longest = std::max(longest, msSince(gap));
            gap.restart();
        });
        gap.start();
        ticks.start();
        idle(200);
        longest = 0;
    }
    const double cpuBefore = threadCpuMs();
    QElapsedTimer total;
    total.start();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    // Until the list is there and painted: an event loop that sleeps, polled every 2 ms.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (catalogue->CatalogueLoadCount > 0 && !catalogue->isLoading())
            loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    catalogue->NextGrid1->viewport()->repaint();
    entry.totalMs = msSince(total);
    idle(500); // whatever the window does afterwards (layouts, paints) counts too
    entry.busyMs = threadCpuMs() - cpuBefore;
    if (probe)
        entry.longestGapMs = longest;
    entry.rows = catalogue->NextGrid1->rowCount();
    entry.residentMiB = residentMiB();
    return entry;
}

// A 1 ms timer on the window's thread: the longest interval between two of its ticks since reset().
class GapProbe
{
public:
    GapProbe()
    {
        m_ticks.setInterval(1);
        m_ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, msSince(m_since));
            m_since.restart();
        });
        m_since.start();
        m_ticks.start();
    }
    void reset()
    {
        m_longest = 0;
        m_since.restart();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_ticks;
    QElapsedTimer m_since;
    double m_longest = 0;
};

struct BatchRun
{
    double ms = -1;
    double longestGapMs = -1;
    int entries = 0;
};

int entryCount(Connection& store)
{
    Dataset count;
    return OpenQuery(store, count, QStringLiteral("SELECT COUNT(*) FROM tb_draft_info")) ? count.record(0).value(0).toInt()
                                                                                         : -1;
}

// The sync batch over every listed draft into `target`, from the click until its end.
BatchRun runBatch(MainWindow& window, Connection& store, const QString& target)
{
    BatchRun run;
    const int before = entryCount(store);
    MessageBoxes::setHandlerForTesting([](const MessageRequest&) { return QMessageBox::Yes; });
    MessageBoxes::setFolderChooserForTesting([target](const QString&) { return std::optional<QString>(target); });
    GapProbe probe;
    idle(100);
    probe.reset();
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window.projectCreation->bsSkinButton134, Qt::LeftButton);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!window.projectCreation->isCreating())
            loop.quit();
    });
    poll.start();
    loop.exec();
    run.ms = msSince(timer);
    run.longestGapMs = probe.longestMs();
    MessageBoxes::setHandlerForTesting({});
    MessageBoxes::setFolderChooserForTesting({});
    run.entries = entryCount(store) - before;
    return run;
}

// Draft folders under `root`, each with a metadata file listing `media` files, listed in draft_info.
bool makeBatchDrafts(Connection& store, const QString& root, int drafts, int media)
{
    const QChar sep = LocaleDateSeparator();
    const QString modified = QStringLiteral("2024") + sep + QStringLiteral("05") + sep + QStringLiteral("01 12:00:00");
    if (!ExecSql(store, QStringLiteral("DELETE FROM draft_info")))
        return false;
    for (int d = 0; d < drafts; ++d) {
        const QString folder = QStringLiteral("%1/草稿 %2").arg(root).arg(d);
        QByteArray items;
        for (int m = 0; m < media; ++m)
            items += (m ? "," : "")
                + QStringLiteral("{\"file_Path\":\"%1/素材/%2/clip %3.mp4\"}").arg(root).arg(d).arg(m).toUtf8();
        QDir().mkpath(folder);
        QFile meta(folder + QStringLiteral("/draft_meta_info.json"));
        if (!meta.open(QIODevice::WriteOnly)
            || meta.write("{\"draft_materials\":[{\"type\":0,\"value\":[" + items + "]}]}") < 0)
            return false;
        if (!ExecSql(store, QStringLiteral("INSERT INTO draft_info (draft_name, draft_fold_path, pc_draft_modified) "
                                           "VALUES (?, ?, ?)"),
                     {QStringLiteral("草稿 %1").arg(d), QDir::toNativeSeparators(folder), modified}))
            return false;
    }
    return true;
}

// The rows of draft_info in id order.
bool readStoredRows(Connection& store, QList<DraftRow>* rows)
{
    rows->clear();
    return ForEachRow(store, QStringLiteral("SELECT %1 FROM draft_info ORDER BY id").arg(DraftRow::columnNames().join(u',')),
                      {}, [rows](const QSqlQuery& query) {
                          DraftRow row;
                          int c = 0;
                          for (QString* field : row.fields())
                              *field = query.value(c++).toString();
                          rows->append(row);
                      });
}

} // namespace

int main(int argc, char** argv)
{
    const bool page = argc > 1 && QByteArray(argv[1]) == "page";
    const bool projects = argc > 1 && QByteArray(argv[1]) == "projects";
    if (page || projects) {
        --argc;
        ++argv;
    }
    int drafts = 10000;
    int batchDrafts = 200;
    int media = 20;
    int years = 6;
    int rounds = 9;
    QString connectionString;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option = argv[i];
        if (option == "--drafts")
            drafts = std::atoi(argv[i + 1]);
        else if (option == "--years")
            years = std::atoi(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--batch-drafts")
            batchDrafts = std::atoi(argv[i + 1]);
        else if (option == "--media")
            media = std::atoi(argv[i + 1]);
        else if (option == "--connection")
            connectionString = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir scratch;
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data-home")).toLocal8Bit());
    VantorApplication app(argc, argv);
    QTextStream out(stdout);

    if (cli::runMakeDemo({scratch.filePath(QStringLiteral("data-home")), QStringLiteral("--drafts"),
                          QString::number(drafts), QStringLiteral("--years"), QString::number(years),
                          QStringLiteral("--index-only")})
        != 0)
        return 1;
    const QString root = getbasedraftPath();
    const QString index = draftIndexPath(root);

    Locations::setDataDirForTesting(scratch.filePath(QStringLiteral("vantor")));
    QDir().mkpath(Locations::dataDir());
    if (connectionString.isEmpty())
        connectionString = QStringLiteral("Provider=SQLite;Data Source=bench.db");
    QFile config(Locations::dataFile(QStringLiteral("DBSetting.dat")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write("[ConnectionString]\nConnString=" + connectionString.toUtf8() + "\n") < 0)
        return 1;
    config.close();
    Connection store(QStringLiteral("bench"));
    if (OpenConfiguredConnection(store, QStringLiteral("DBSetting.dat"), {}) != 0) {
        out << "cannot open the database: " << connectionString << '\n';
        return 1;
    }

    if (projects) {
        if (!makeBatchDrafts(store, scratch.filePath(QStringLiteral("batch")), batchDrafts, media))
            return 1;
        MainWindow window(&store);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        window.draftCatalogue->bsSkinButton17Click();
        window.draftCatalogue->NextGrid1HeaderClick(DraftCatalogue::ColCheck); // every row ticked
        std::vector<double> times, gaps;
        for (int round = 0; round < rounds; ++round) {
            const QString target = scratch.filePath(QStringLiteral("targets/%1").arg(round));
            QDir().mkpath(target);
            const BatchRun run = runBatch(window, store, QDir::toNativeSeparators(target));
            if (run.entries != batchDrafts * (media + 1)) {
                out << "the batch stored " << run.entries << " entries, not " << batchDrafts * (media + 1) << '\n';
                return 1;
            }
            times.push_back(run.ms);
            gaps.push_back(run.longestGapMs);
        }
        out << "project batch of " << batchDrafts << " drafts x " << media << " media files, " << rounds
            << " rounds, engine " << (store.isPostgres() ? "PostgreSQL" : "SQLite") << '\n';
        const double highestGap = *std::max_element(gaps.begin(), gaps.end());
        out << QStringLiteral("median: batch %1 ms (goal 1000: %2), longest event-loop gap %3 ms, highest %4 (goal 50: %5)\n")
                   .arg(median(times), 0, 'f', 1)
                   .arg(median(times) <= 1000 ? QStringLiteral("met") : QStringLiteral("MISSED"))
                   .arg(median(gaps), 0, 'f', 1)
                   .arg(highestGap, 0, 'f', 1)
                   .arg(highestGap <= 50 ? QStringLiteral("met") : QStringLiteral("MISSED"));
        return 0;
    }
    if (page) {
        std::vector<double> busy, gaps, totals, resident;
        int rows = 0;
        for (int round = 0; round < rounds; ++round) {
            const PageEntry plain = enterPage(store, false);
            const PageEntry probed = enterPage(store, true);
            if (plain.rows == 0 || probed.rows != plain.rows)
                return 1;
            rows = plain.rows;
            busy.push_back(plain.busyMs);
            totals.push_back(plain.totalMs);
            gaps.push_back(probed.longestGapMs);
            resident.push_back(std::max(plain.residentMiB, probed.residentMiB));
        }
        out << "drafts " << drafts << ", grid rows " << rows << ", " << rounds << " rounds, engine "
            << (store.isPostgres() ? "PostgreSQL" : "SQLite") << '\n';
        auto verdict = [](double value, double goal) {
            return value <= goal ? QStringLiteral("met") : QStringLiteral("MISSED");
        };
        const double highestGap = *std::max_element(gaps.begin(), gaps.end());
        out << QStringLiteral("entering the drafts page, median: window thread busy %1 ms (goal 300: %2), list shown "
                              "after %3 ms, longest event-loop gap %4 ms, highest %5 (goal 50: %6); resident %7 MiB "
                              "(this program, which also made the index)\n")
                   .arg(median(busy), 0, 'f', 1)
                   .arg(verdict(median(busy), 300))
                   .arg(median(totals), 0, 'f', 1)
                   .arg(median(gaps), 0, 'f', 1)
                   .arg(highestGap, 0, 'f', 1)
                   .arg(verdict(highestGap, 50))
                   .arg(median(resident), 0, 'f', 1);
        return 0;
    }

    MainWindow window(&store);
    window.show();
    auto* catalogue = window.findChild<DraftCatalogue*>();
    if (!catalogue)
        return 1;

    // The index as made, and as the editor leaves it after changes: the import writes only what changed.
    QFile original(index);
    if (!original.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray made = original.readAll();
    original.close();
    const QJsonObject madeRoot = QJsonDocument::fromJson(made).object();
    enum class Change { First, None, Some, All };
    // A new index text for `round`: First (into an empty table) and None leave it as made; Some changes the
    // modification time of one draft in a hundred (spread over the list, new in every round); All renames every
    // draft (another library, say).
    auto indexText = [&](Change change, int round) {
        if (change == Change::None || change == Change::First)
            return made;
        QJsonObject edited = madeRoot;
        QJsonArray entries = edited.value(QLatin1String("all_draft_store")).toArray();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (change == Change::Some && (i + round) % 100 != 0)
                continue;
            QJsonObject entry = entries.at(i).toObject();
            if (change == Change::Some)
                entry.insert(QLatin1String("tm_draft_modified"),
                             entry.value(QLatin1String("tm_draft_modified")).toInteger() + 1000000LL * (round + 1));
            else
                entry.insert(QLatin1String("draft_name"), QString(entry.value(QLatin1String("draft_name")).toString()
                                                                  + QStringLiteral(" (%1)").arg(round)));
            entries.replace(i, entry);
        }
        edited.insert(QLatin1String("all_draft_store"), entries);
        return QJsonDocument(edited).toJson(QJsonDocument::Compact);
    };
    auto writeIndex = [&index](const QByteArray& text) {
        QFile file(index);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };

    const double goal = 2.0;
    out << "drafts " << drafts << " over " << years << " years, index " << made.size() / 1024 << " KiB, " << rounds
        << " rounds a case, engine " << (store.isPostgres() ? "PostgreSQL" : "SQLite") << '\n';
    struct Case
    {
        Change change;
        const char* name;
    };
    for (const Case& kind : {Case{Change::First, "first import (an empty table)"},
                             Case{Change::None, "index unchanged since the last import (the order buttons, a new "
                                                "start)"},
                             Case{Change::Some, "1 % of the drafts changed since the last import"},
                             Case{Change::All, "every draft changed (another library)"}}) {
        std::vector<double> parse, loadMs, ratio, read, rowsParse, replace, listing;
        int rows = 0;
        QList<DraftRow> previous; // the rows of the last import, for the parts
        for (int round = 0; round < rounds; ++round) {
            if (!writeIndex(indexText(kind.change, round)))
                return 1;
            QElapsedTimer timer;
            timer.start();
            QFile file(index);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
            const double parseMs = msSince(timer);
            if (document.isNull())
                return 1;
            QString error;
            if (kind.change == Change::First && !ExecSql(store, QStringLiteral("DELETE FROM draft_info")))
                return 1;
            QList<DraftRow> before;
            if (!readStoredRows(store, &before))
                return 1;

            // The import and the list fill as the order button does them: the worker imports and lists, the window
            // rebuilds the grid; until it is painted.
            timer.restart();
            QTest::mouseClick(catalogue->bsSkinButton27, Qt::LeftButton);
            while (catalogue->isLoading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            catalogue->NextGrid1->viewport()->repaint();
            const double totalMs = msSince(timer);
            rows = catalogue->NextGrid1->rowCount();
            if (rows < drafts)
                return 1;

            // The parts, measured apart for the report, from the same table as the import found.
            if (!replaceDraftRows(store, before, &error))
                return 1;
            timer.restart();
            const QByteArray text = ReadTextFileUtf8(index);
            read.push_back(msSince(timer));
            timer.restart();
            DraftIndexContent content;
            getroot_meta_infomsg(text, LocaleDateSeparator(), LocaleTimeSeparator(), &content, &error);
            rowsParse.push_back(msSince(timer));
            timer.restart();
            replaceDraftRows(store, content.rows, &error);
            replace.push_back(msSince(timer));
            timer.restart();
            const DraftListing listed = listDraftRows(content.rows, DraftListing::Order::Modified,
                                                      DraftCatalogue::kFirstYear, QDate::currentDate().year(),
                                                      LocaleDateSeparator());
            listing.push_back(msSince(timer));

            parse.push_back(parseMs);
            loadMs.push_back(totalMs);
            ratio.push_back(totalMs / parseMs);
        }
        const double measured = median(ratio);
        out << kind.name << ", grid rows " << rows << '\n';
        out << QStringLiteral("  median ms: bare JSON parse %1, import and list fill %2; parts: read and decode %3, "
                              "parse into rows %4, replace rows %5, listing %6; the rest (hand-over, grid, paint) %7\n")
                   .arg(median(parse), 0, 'f', 1)
                   .arg(median(loadMs), 0, 'f', 1)
                   .arg(median(read), 0, 'f', 1)
                   .arg(median(rowsParse), 0, 'f', 1)
                   .arg(median(replace), 0, 'f', 1)
                   .arg(median(listing), 0, 'f', 1)
                   .arg(median(loadMs) - median(read) - median(rowsParse) - median(replace) - median(listing), 0,
                        'f', 1);
        out << QStringLiteral("  import + list fill = %1 x bare parse (median of per-round ratios; goal <= %2): %3\n")
                   .arg(measured, 0, 'f', 2)
                   .arg(goal, 0, 'f', 1)
                   .arg(store.isPostgres() ? QStringLiteral("reported; the goal is for SQLite")
                        : measured <= goal    ? QStringLiteral("met")
                                              : QStringLiteral("MISSED"));
        out.flush();
    }
    writeIndex(made);
    return 0;
}
