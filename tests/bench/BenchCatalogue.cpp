// The draft import and the list fill on a large generated index, beside a bare JSON parse of the same file.
// Rounds alternate parse and import+fill; the report gives medians and the median of the per-round ratios.
#include "catalogue/DraftCatalogue.h"
#include "catalogue/DraftImport.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"
#include "cli/DemoTree.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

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

} // namespace

int main(int argc, char** argv)
{
    int drafts = 10000;
    int years = 6;
    int rounds = 9;
    QString connectionString;
    // Options come in name and value pairs. Unknown pairs are skipped, and a last option without a
    // value is ignored because i + 1 must stay below argc.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option = argv[i];
        if (option == "--drafts")
            drafts = std::atoi(argv[i + 1]);
        else if (option == "--years")
            years = std::atoi(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--connection")
            connectionString = QString::fromLocal8Bit(argv[i + 1]);
    }

    // Declared first, so the folder is removed last, after the window and the store that use it
    // are destroyed.
    QTemporaryDir scratch;
    // Set before the application object exists, so its start-up already sees the scratch folder,
    // the same one the demo tree is written to below.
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
    // QFile does not create missing folders, so the data folder must exist before the
    // configuration file is opened.
    QDir().mkpath(Locations::dataDir());
    if (connectionString.isEmpty())
        connectionString = QStringLiteral("Provider=SQLite;Data Source=bench.db");
    QFile config(Locations::dataFile(QStringLiteral("DBSetting.dat")));
    if (!config.open(QIODevice::WriteOnly)
        || config.write("[ConnectionString]\nConnString=" + connectionString.toUtf8() + "\n") < 0)
        return 1;
    // Closing flushes the buffered text to disk; the connection is opened from this file by name
    // just below.
    config.close();
    Connection store(QStringLiteral("bench"));
    if (OpenConfiguredConnection(store, QStringLiteral("DBSetting.dat"), {}) != 0) {
        out << "cannot open the database: " << connectionString << '\n';
        return 1;
    }

    // The store is declared before the window, so it outlives the pointer handed over here.
    MainWindow window(&store);
    // Qt skips repaint() on a hidden widget, so without this the fill time would leave out the
    // painting.
    window.show();
    auto* catalogue = window.findChild<DraftCatalogue*>();
    if (!catalogue)
        return 1;

    std::vector<double> parse, import, fill, ratio, read, rowsParse, replace;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        // The baseline covers opening, reading and parsing the file; the null check comes after
        // the clock is read.
        timer.start();
        QFile file(index);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        const double parseMs = msSince(timer);
        if (document.isNull())
            return 1;

        timer.restart();
        const DraftImportResult result = importDraftIndex(store, root);
        const double importMs = msSince(timer);
        if (!result.ok)
            return 1;
        timer.restart();
        catalogue->bsSkinButton17Click();
        // repaint() paints at once, where update() would only queue the work for an event loop
        // that does not run here.
        catalogue->NextGrid1->viewport()->repaint();
        const double fillMs = msSince(timer);
        rows = catalogue->NextGrid1->rowCount();

        // The import's parts, measured apart for the report.
        timer.restart();
        // These parts repeat the import's work after importMs is taken, so they add nothing to the
        // ratio.
        const QByteArray text = ReadTextFileUtf8(index);
        read.push_back(msSince(timer));
        timer.restart();
        DraftIndexContent content;
        QString error;
        getroot_meta_infomsg(text, LocaleDateSeparator(), LocaleTimeSeparator(), &content, &error);
        rowsParse.push_back(msSince(timer));
        timer.restart();
        replaceDraftRows(store, content.rows, &error);
        replace.push_back(msSince(timer));

        parse.push_back(parseMs);
        import.push_back(importMs);
        fill.push_back(fillMs);
        // Both sides come from the same round, so a slow spell of the machine tends to cancel out:
        // 40 ms of parsing against 70 + 30 ms gives 2.5.
        ratio.push_back((importMs + fillMs) / parseMs);
    }

    // The size is cut to whole KiB, and the row count is that of the last round.
    out << "drafts " << drafts << " over " << years << " years, index " << QFileInfo(index).size() / 1024
        << " KiB, grid rows " << rows << ", " << rounds << " rounds, engine "
        << (store.isPostgres() ? "PostgreSQL" : "SQLite") << '\n';
    out << QStringLiteral("median ms: bare JSON parse %1, import %2, list fill %3\n")
               .arg(median(parse), 0, 'f', 1)
               .arg(median(import), 0, 'f', 1)
               .arg(median(fill), 0, 'f', 1);
    out << QStringLiteral("import parts, median ms: read and decode %1, parse into rows %2, replace rows %3\n")
               .arg(median(read), 0, 'f', 1)
               .arg(median(rowsParse), 0, 'f', 1)
               .arg(median(replace), 0, 'f', 1);
    // This can differ from the ratio of the medians printed above: rounds of 2.0, 2.5 and 6.0
    // report 2.5. The goal is only printed; missing it does not change the exit code.
    out << QStringLiteral("import + fill = %1 x bare parse (median of per-round ratios; goal <= 3)\n")
               .arg(median(ratio), 0, 'f', 2);
    return 0;
}
