// The drafts tab through the real main window offscreen: the listing by year and month in both orders, loading
// once per process, check marks (mouse and Space), the details pane (clicks and arrow keys), the marks of drafts
// that have projects, opening folders, and failures that leave the list alone.
#include "TestSupport.h"

#include "catalogue/DraftCatalogue.h"
#include "projects/ProjectCreation.h"
#include "catalogue/DraftLocation.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "projects/ProjectEntries.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/Schema.h"

#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>

using namespace vantor;

namespace {

using Col = DraftCatalogue::Column;

// One draft as the tests write it to the index. The two times are kept apart because the grid
// groups by the modification month while the order inside a month can follow either of them.
struct Draft
{
    QString name;
    QDateTime created;
    QDateTime modified;
    QColor cover; // no cover file when invalid
};

// A time in UTC+8, at noon unless told otherwise. Noon there is 04:00 UTC, so the calendar date is
// the same in UTC and in zones from UTC-4 eastwards, and a conversion to one of those cannot push
// a draft into the neighbouring month or year.
QDateTime at(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone(8 * 3600));
}

// Three drafts in May 2023 whose modification and creation orders differ, one each at the edges of the years
// shown (2021 to the clock's 2026), and two outside them.
const QList<Draft> kDrafts = {
    {QStringLiteral("五月甲"), at(2023, 3, 1), at(2023, 5, 20), Qt::red},
    {QStringLiteral("may-b"), at(2023, 4, 1), at(2023, 5, 10), Qt::blue},
    {QStringLiteral("may-c"), at(2023, 5, 25), at(2023, 5, 25), QColor()},
    {QStringLiteral("first"), at(2020, 12, 1), at(2021, 1, 5), QColor()},
    {QStringLiteral("this year"), at(2026, 2, 1), at(2026, 6, 1), QColor()},
    {QStringLiteral("too old"), at(2020, 1, 1), at(2020, 12, 31), QColor()},
    {QStringLiteral("next year"), at(2026, 1, 1), at(2027, 1, 2), QColor()},
};

// The index holds microseconds since the epoch, hence the factor on Qt's milliseconds: may-b,
// modified on 10 May 2023 at noon UTC+8, becomes 1683691200000000.
qint64 indexTime(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() * 1000;
}

} // namespace

// The window on the data row's engine (a test of engine rows); skipped where that engine is not available.
#define OPEN_WINDOW_ON_ENGINE()                                                                                        \
    QFETCH(QString, engine);                                                                                           \
    const QString connString = test::connectionStringFor(engine, m_data->path());                                      \
    VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);                                                                    \
    QVERIFY(openWindow(connString))

class TestDraftCatalogue : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<test::TempDataDir> m_data;
    // Declared before m_window so that the window, which is given this connection as a plain
    // pointer, is destroyed first even without cleanup.
    std::unique_ptr<Connection> m_store;
    std::unique_ptr<MainWindow> m_window;
    // This pointer and m_grid are found inside m_window and belong to it. They are valid from a
    // successful openWindow until cleanup and dangle after that, so no test may use them before it
    // has opened its own window.
    DraftCatalogue* m_catalogue = nullptr;
    TreeGrid* m_grid = nullptr;
    // Folders passed to the opener installed in initTestCase, in order. Recording them shows how
    // often a double click opened something without starting a file manager.
    QStringList m_opened;

    QString draftRoot() const
    {
        return m_home.filePath(QStringLiteral("JianyingPro/User Data/Projects/com.lveditor.draft"));
    }
    QString indexFile() const { return draftRoot() + QStringLiteral("/root_meta_info.json"); }
    QString folderOf(const Draft& draft) const { return draftRoot() + QLatin1Char('/') + draft.name; }

    bool writeIndex(const QList<Draft>& drafts) const
    {
        QJsonArray store;
        for (const Draft& draft : drafts) {
            const QString folder = folderOf(draft);
            QDir().mkpath(folder);
            if (draft.cover.isValid()) {
                QImage cover(40, 30, QImage::Format_RGB32);
                cover.fill(draft.cover);
                if (!cover.save(folder + QStringLiteral("/draft_cover.jpg"), "JPG"))
                    return false;
            }
            store.append(QJsonObject{
                {QStringLiteral("draft_fold_path"), folder},
                {QStringLiteral("draft_id"), QString(QStringLiteral("ID-") + draft.name)},
                {QStringLiteral("draft_json_file"), QString(folder + QStringLiteral("/draft_content.json"))},
                {QStringLiteral("draft_name"), draft.name},
                {QStringLiteral("draft_root_path"), draftRoot()},
                {QStringLiteral("tm_draft_create"), indexTime(draft.created)},
                {QStringLiteral("tm_draft_modified"), indexTime(draft.modified)},
            });
        }
        const QJsonObject index{{QStringLiteral("all_draft_store"), store},
                                {QStringLiteral("draft_ids"), int(drafts.size())},
                                {QStringLiteral("root_path"), draftRoot()}};
        return test::writeFile(indexFile(), QJsonDocument(index).toJson());
    }

    // Opens the first connection on `connString` (empty tables) and the main window on it.
    bool openWindow(const QString& connString)
    {
        m_store = test::openFirstStore(*m_data, connString);
        if (!m_store)
            return false;
        m_window = std::make_unique<MainWindow>(m_store.get());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_catalogue = m_window->findChild<DraftCatalogue*>();
        m_grid = m_window->findChild<TreeGrid*>(QStringLiteral("NextGrid1"));
        return m_catalogue && m_grid;
    }

    // The tab's import and listing run on a worker; the grid changes when they are done.
    bool loadDone() const
    {
        return QTest::qWaitFor([this] { return !m_catalogue->isLoading(); }, 20000);
    }
    bool enterDrafts()
    {
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageDrafts);
        return loadDone();
    }
    bool clickAndLoad(QWidget* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return loadDone();
    }
    void leaveDrafts() { m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageStart); }

    // The grid as "level|name|backup|sync|folder" lines in grid order.
    QStringList listing() const
    {
        QStringList lines;
        for (int row = 0; row < m_grid->rowCount(); ++row)
            lines << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(m_grid->level(row))
                         .arg(m_grid->cellText(Col::ColName, row), m_grid->cellText(Col::ColBackup, row),
                              m_grid->cellText(Col::ColSync, row), m_grid->cellText(Col::ColFolder, row));
        return lines;
    }

    // What the grid should hold for `drafts` with the clock in 2026.
    QStringList expectedListing(QList<Draft> drafts, bool byCreation) const
    {
        std::stable_sort(drafts.begin(), drafts.end(), [byCreation](const Draft& a, const Draft& b) {
            return byCreation ? a.created < b.created : a.modified < b.modified;
        });
        // Every year; only the months with drafts.
        QStringList lines;
        // These bounds drop "too old" (31 December 2020) and "next year" (2 January 2027) without
        // a separate test. For kDrafts that leaves 14 rows: six years, three months and five
        // drafts.
        for (int year = 2021; year <= 2026; ++year) {
            lines << QStringLiteral("0|%1年|3|3|").arg(year);
            for (int month = 1; month <= 12; ++month) {
                QStringList inMonth;
                for (const Draft& draft : drafts) {
                    const QDate modified = draft.modified.date();
                    if (modified.year() == year && modified.month() == month)
                        inMonth << QStringLiteral("2|%1|0|1|%2").arg(draft.name,
                                                                    QDir::toNativeSeparators(folderOf(draft)));
                }
                if (!inMonth.isEmpty())
                    lines << QStringLiteral("1|%1月|3|3|").arg(month) << inMonth;
            }
        }
        return lines;
    }

    // The first row with this name, or -1 when there is none, which headerChecksOrUnchecksEveryRow
    // uses to leave out drafts outside the years shown. A month name may occur under several
    // years, so months are reached through their year.
    int rowNamed(const QString& name) const
    {
        for (int row = 0; row < m_grid->rowCount(); ++row)
            if (m_grid->cellText(Col::ColName, row) == name)
                return row;
        return -1;
    }

    // The month row of May 2023, the only month of 2023 with drafts.
    int may2023() const { return rowNamed(QStringLiteral("2023年")) + 1; }

    QList<bool> checks() const
    {
        QList<bool> states;
        for (int row = 0; row < m_grid->rowCount(); ++row)
            states << m_grid->cellChecked(Col::ColCheck, row);
        return states;
    }

    // The centre of a cell, scrolled into view.
    QPoint cellCentre(int column, int row) const
    {
        m_grid->scrollTo(m_grid->indexAt(m_grid->cellRect(column, row).center()));
        return m_grid->cellRect(column, row).center();
    }

    // Mouse events go to the viewport, since that is the widget an item view takes them from and
    // the one cell rectangles are relative to.
    void click(int column, int row)
    {
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(column, row));
    }

    // The first call is made only for its scrolling; the box is measured after it, in the position
    // it then has.
    void clickBox(int row)
    {
        cellCentre(Col::ColCheck, row);
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, m_grid->checkBoxRect(Col::ColCheck, row).center());
    }

    // What the mouse sends for a double click: press, release, double click, release.
    static void doubleClick(QWidget* widget, const QPoint& pos = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    }

    // The lines of the log list from top to bottom. The newest is at the top, so first() is the
    // latest message.
    QStringList paneLines() const
    {
        QStringList lines;
        for (int i = 0; i < m_window->log_listbox->count(); ++i)
            lines << m_window->log_listbox->item(i)->text();
        return lines;
    }

    // The centre pixel of the cover shown, or an invalid colour when there is no picture. An
    // invalid colour reads as 0 in red and blue, so the checks for a channel above 200 fail on an
    // empty pane too.
    QColor coverColour() const
    {
        const QImage cover = m_catalogue->imgCover->pixmap().toImage();
        return cover.isNull() ? QColor() : cover.pixelColor(cover.width() / 2, cover.height() / 2);
    }

    // The errors in the crash log (a PostgreSQL error runs over several lines).
    qsizetype crashCount() const
    {
        return test::readFile(Locations::crashLogPath()).count(" An Error Has occurred :");
    }

    // Empty pieces are removed because splitting text that ends in a newline leaves one at the
    // end, and splitting an empty text gives one as well. The size of the result is thus the
    // number of lines logged.
    QList<QByteArray> crashLines() const
    {
        QList<QByteArray> lines = test::unixLines(test::readFile(Locations::crashLogPath())).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

private slots:
    // Runs once before all tests. The clock is fixed in June 2026 so that the last year listed and
    // the year selected do not depend on the day of the run, and the user data path points at
    // m_home, below which draftRoot lies. The opener captures this object, which outlives every
    // test.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        setUserDataPathForTesting(m_home.path());
        DraftCatalogue::setClockForTesting([] { return QDate(2026, 6, 15); });
        DraftCatalogue::setFolderOpenerForTesting([this](const QString& folder) { m_opened << folder; });
    }

    // Runs before each test and each data row. Writing the full index again undoes what the
    // previous test did to it, and also brings back a draft folder that was deleted.
    void init()
    {
        m_data = std::make_unique<test::TempDataDir>();
        m_opened.clear();
        QVERIFY(writeIndex(kDrafts));
    }

    // Runs after failed tests too. The order matters: the window works on the store, and the
    // store's connection was opened on the data directory, so each goes before what it depends on.
    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_data.reset();
    }

    // The controls are looked up by object name, so renaming one in the window breaks this test
    // even when the code still builds.
    void namedControls()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        const char* const names[] = {"bsSkinButton17", "bsSkinButton27", "bsSkinButton28", "NextGrid1", "imgCover",
                                     "bsSkinStdLabel61", "bsSkinStdLabel71", "ProgressBar6"};
        for (const char* name : names)
            QVERIFY2(m_window->findChild<QWidget*>(QLatin1String(name)), name);
        QCOMPARE(m_catalogue->bsSkinButton27->text(), QStringLiteral("按照草稿修改时间排序"));
        QCOMPARE(m_catalogue->bsSkinButton28->text(), QStringLiteral("按照草稿创建时间排序"));
        // isHidden rather than isVisible: the drafts page is not the current one here, so nothing
        // on it is visible, but only a control that was hidden itself reports isHidden.
        QVERIFY(!m_catalogue->bsSkinButton27->isHidden());
        QVERIFY(m_catalogue->bsSkinButton17->isHidden());
        const QStringList headers = {QString(), QStringLiteral("备份"), QStringLiteral("同步"), QStringLiteral("草稿名"),
                                     QStringLiteral("进度..."), QStringLiteral("路径"), QStringLiteral("编号")};
        // The position in the list is the column number, so this also pins the order of the
        // columns, including the hidden progress column.
        for (int column = 0; column < headers.size(); ++column)
            QCOMPARE(m_grid->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        QVERIFY(m_grid->isColumnHidden(Col::ColProgress));
        QCOMPARE(m_grid->columnWidth(Col::ColCheck), 19);
        QCOMPARE(m_grid->columnWidth(Col::ColName), 400);
    }

    void listsDraftsByModificationMonthInBothOrders_data() { test::addEngineRows(); }

    void listsDraftsByModificationMonthInBothOrders()
    {
        OPEN_WINDOW_ON_ENGINE();
        QCOMPARE(m_grid->rowCount(), 0);

        QVERIFY(enterDrafts());
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);
        QCOMPARE(listing(), expectedListing(kDrafts, false));
        QCOMPARE(m_grid->selectedRow(), rowNamed(QStringLiteral("2026年")));
        QCOMPARE(m_catalogue->ProgressBar6->maximum(), int(kDrafts.size()));
        QCOMPARE(m_catalogue->ProgressBar6->value(), int(kDrafts.size()));

        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton28));
        QCOMPARE(listing(), expectedListing(kDrafts, true));
        QVERIFY(paneLines().first().endsWith(QStringLiteral("  按照草稿创建时间排序")));
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton27));
        QCOMPARE(listing(), expectedListing(kDrafts, false));
        QVERIFY(paneLines().first().endsWith(QStringLiteral("  按照草稿修改时间排序")));
        QCOMPARE(m_grid->selectedRow(), rowNamed(QStringLiteral("2026年")));
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);
        QVERIFY(crashLines().isEmpty());
    }

    // The import and the listing run on a worker: meanwhile the order buttons are off and a further order does
    // nothing; the grid keeps what it showed until the new list is there.
    void aLoadUnderWayTakesNoSecondOrder()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        const QStringList before = listing();
        const int lines = int(paneLines().size());
        m_catalogue->bsSkinButton28Click();
        QVERIFY(m_catalogue->isLoading());
        QVERIFY(!m_catalogue->bsSkinButton27->isEnabled() && !m_catalogue->bsSkinButton28->isEnabled());
        // Project batches, which write the same store, wait too.
        ProjectCreation* creation = m_window->projectCreation;
        QVERIFY(!creation->bsSkinButton133->isEnabled() && !creation->bsSkinButton134->isEnabled());
        creation->bsSkinButton134Click(); // no question, nothing started
        QVERIFY(!creation->isCreating());
        QCOMPARE(listing(), before);
        m_catalogue->bsSkinButton27Click(); // ignored
        QVERIFY(loadDone());
        QVERIFY(m_catalogue->bsSkinButton27->isEnabled() && m_catalogue->bsSkinButton28->isEnabled());
        QVERIFY(creation->bsSkinButton133->isEnabled() && creation->bsSkinButton134->isEnabled());
        QCOMPARE(listing(), expectedListing(kDrafts, true));
        QCOMPARE(paneLines().size(), lines + 1);
        QVERIFY(paneLines().first().endsWith(QStringLiteral("  按照草稿创建时间排序")));
    }

    // The list of the index comes back before its rows are written and is in the grid when the load ends; rows
    // that then cannot be written are taken back: the grid shows draft_info's list again, in the order it showed
    // (nothing before the first load).
    void aListWhoseRowsCannotBeStoredIsTakenBack_data() { test::addEngineRows(); }
    void aListWhoseRowsCannotBeStoredIsTakenBack()
    {
        OPEN_WINDOW_ON_ENGINE();
        QStringList atEnd;
        connect(m_catalogue, &DraftCatalogue::loadingChanged, this, [&](bool loading) {
            if (!loading)
                atEnd = listing();
        });
        auto refuseWrites = [this](bool refuse) {
            if (!m_store->isPostgres()) {
                for (const char* event : {"INSERT", "UPDATE"}) {
                    const QString name = QStringLiteral("refuse_%1").arg(QLatin1String(event)).toLower();
                    if (!ExecSql(*m_store, refuse ? QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON draft_info BEGIN "
                                                                   "SELECT RAISE(ABORT, 'refused by the test'); END")
                                                        .arg(name, QLatin1String(event))
                                                  : QStringLiteral("DROP TRIGGER %1").arg(name)))
                        return false;
                }
                return true;
            }
            if (!refuse)
                return ExecSql(*m_store, QStringLiteral("DROP TRIGGER refuse ON draft_info"));
            return ExecSql(*m_store, QStringLiteral("CREATE OR REPLACE FUNCTION vantor_test_refuse() RETURNS trigger "
                                                    "AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$ "
                                                    "LANGUAGE plpgsql"))
                && ExecSql(*m_store, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON draft_info "
                                                    "FOR EACH ROW EXECUTE FUNCTION vantor_test_refuse()"));
        };

        // The first load cannot store its rows: nothing listed, nothing counted.
        const qsizetype crashes = crashCount();
        QVERIFY(refuseWrites(true));
        QVERIFY(enterDrafts());
        QCOMPARE(atEnd, expectedListing(kDrafts, false)); // shown while the rows were written
        QCOMPARE(m_grid->rowCount(), 0);
        QCOMPARE(m_catalogue->CatalogueLoadCount, 0);
        QVERIFY(paneLines().first().contains(QStringLiteral("草稿列表写入数据库失败，列表未更新")));
        QCOMPARE(crashCount(), crashes + 1);

        QVERIFY(refuseWrites(false));
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton28));
        QCOMPARE(atEnd, expectedListing(kDrafts, true));
        QCOMPARE(listing(), atEnd);

        // A later load: the list by creation comes back.
        QList<Draft> more = kDrafts;
        more.append({QStringLiteral("later"), at(2024, 7, 1), at(2024, 7, 2), QColor()});
        QVERIFY(writeIndex(more));
        QVERIFY(refuseWrites(true));
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton27));
        QCOMPARE(atEnd, expectedListing(more, false));
        QCOMPARE(listing(), expectedListing(kDrafts, true));
        QCOMPARE(crashCount(), crashes + 2);
        QCOMPARE(m_catalogue->CatalogueLoadCount, 0);
    }

    // The newest drafts end the list: entering the page and both orders show them, not the oldest years.
    void theNewestDraftsAreInView()
    {
        QList<Draft> many;
        for (int i = 0; i < 80; ++i)
            many.append({QStringLiteral("草稿 %1").arg(i), at(2025, 1 + i % 12, 1 + i % 28),
                         at(2025, 1 + i % 12, 2 + i % 27), QColor()});
        many.append({QStringLiteral("newest"), at(2026, 6, 1), at(2026, 6, 20), QColor()});
        QVERIFY(writeIndex(many));
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        const auto inView = [this](int row) {
            return m_grid->viewport()->rect().contains(m_grid->cellRect(Col::ColName, row));
        };
        const QList<QWidget*> entries = {m_window->Image2, m_catalogue->bsSkinButton28, m_catalogue->bsSkinButton27};
        for (QWidget* entry : entries) {
            QVERIFY(clickAndLoad(entry));
            QVERIFY(m_grid->rowCount() > 80);
            QVERIFY(inView(rowNamed(QStringLiteral("newest"))));
            QVERIFY(!inView(rowNamed(QStringLiteral("2021年"))));
        }
    }

    void loadsOnceWhicheverWayTheTabIsReached()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(clickAndLoad(m_window->Image2));
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);
        const QStringList first = listing();
        QCOMPARE(first, expectedListing(kDrafts, false));

        // Later entries neither import nor list again.
        QList<Draft> more = kDrafts;
        more.append({QStringLiteral("later"), at(2024, 7, 1), at(2024, 7, 2), QColor()});
        QVERIFY(writeIndex(more));
        leaveDrafts();
        QVERIFY(enterDrafts());
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);
        QCOMPARE(listing(), first);
        Dataset rows;
        QVERIFY(OpenQuery(*m_store, rows, QStringLiteral("SELECT draft_name FROM draft_info")));
        QCOMPARE(rows.recordCount(), int(kDrafts.size()));

        // The order buttons always import afresh.
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton27));
        QCOMPARE(listing(), expectedListing(more, false));
    }

    // The case beside the box makes sure that the whole cell reacts and not just the drawn square.
    void checkingAYearOrMonthFlipsEveryRowUnderIt_data()
    {
        QTest::addColumn<bool>("year");
        QTest::addColumn<bool>("onTheBox");
        QTest::newRow("month, on the box") << false << true;
        QTest::newRow("month, beside the box") << false << false;
        QTest::newRow("year, on the box") << true << true;
    }

    void checkingAYearOrMonthFlipsEveryRowUnderIt()
    {
        QFETCH(bool, year);
        QFETCH(bool, onTheBox);
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        const int month = may2023();
        QCOMPARE(m_grid->cellText(Col::ColName, month), QStringLiteral("5月"));
        QCOMPARE(m_grid->childCount(month), 3);
        // One of the three drafts checked: a draft's box flips that draft alone.
        const QList<bool> none = checks();
        clickBox(month + 2);
        QList<bool> before = none;
        before[month + 2] = true;
        QCOMPARE(checks(), before);

        const int row = year ? rowNamed(QStringLiteral("2023年")) : month;
        if (onTheBox) {
            clickBox(row);
        } else {
            m_grid->scrollTo(m_grid->indexAt(m_grid->cellRect(Col::ColCheck, row).center()));
            const QRect cell = m_grid->cellRect(Col::ColCheck, row);
            const QPoint beside(cell.right() - 1, cell.center().y());
            QVERIFY(!m_grid->checkBoxRect(Col::ColCheck, row).contains(beside));
            QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, beside);
        }
        const QList<bool> after = checks();
        for (int r = 0; r < after.size(); ++r) {
            const bool under = r >= row && r <= row + m_grid->childCount(row);
            QCOMPARE(after[r], under ? !before[r] : before[r]);
        }
        QVERIFY(after[row]);
        QVERIFY(!after[month + 2]);
        QVERIFY(after[month + 1] && after[month + 3]);
        QCOMPARE(m_catalogue->checkedDrafts().size(), 2);
    }

    void headerChecksOrUnchecksEveryRow()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QHeaderView* header = m_grid->header();
        const QPoint checkHeader(header->sectionViewportPosition(Col::ColCheck) + 8, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, checkHeader); // no rows yet: nothing happens
        QVERIFY(enterDrafts());
        const int rows = m_grid->rowCount();

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, checkHeader);
        QCOMPARE(checks(), QList<bool>(rows, true));
        QList<DraftEntry> listed;
        for (const Draft& draft : kDrafts) {
            if (rowNamed(draft.name) >= 0)
                listed.append({draft.name, QDir::toNativeSeparators(folderOf(draft))});
        }
        std::sort(listed.begin(), listed.end(), [this](const DraftEntry& a, const DraftEntry& b) {
            return rowNamed(a.name) < rowNamed(b.name);
        });
        QCOMPARE(m_catalogue->checkedDrafts(), listed);

        // The first row decides: checked, so everything is unchecked, also rows unchecked before.
        clickBox(rowNamed(QStringLiteral("may-b")));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, checkHeader);
        QCOMPARE(checks(), QList<bool>(rows, false));
        QVERIFY(m_catalogue->checkedDrafts().isEmpty());

        // Another column's header only sorts.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(Col::ColFolder) + 8, header->height() / 2));
        QCOMPARE(checks(), QList<bool>(rows, false));
    }

    void cellClickShowsTheDraft()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        QSignalSpy backup(m_catalogue, &DraftCatalogue::backupIconClicked);
        QSignalSpy sync(m_catalogue, &DraftCatalogue::syncIconClicked);
        const Draft& red = kDrafts[0];
        const int redRow = rowNamed(red.name);

        click(Col::ColName, redRow);
        QCOMPARE(m_grid->selectedRow(), redRow);
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), red.name);
        QCOMPARE(m_catalogue->bsSkinStdLabel71->text(), QDir::toNativeSeparators(folderOf(red)));
        QVERIFY(coverColour().red() > 200 && coverColour().blue() < 60);

        click(Col::ColName, rowNamed(QStringLiteral("may-b")));
        QVERIFY(coverColour().blue() > 200 && coverColour().red() < 60);
        // No cover file, and a year row without a folder: the picture stays.
        click(Col::ColName, rowNamed(QStringLiteral("may-c")));
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), QStringLiteral("may-c"));
        QVERIFY(coverColour().blue() > 200);
        const int yearRow = rowNamed(QStringLiteral("2023年"));
        click(Col::ColName, yearRow);
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), QStringLiteral("2023年"));
        QCOMPARE(m_catalogue->bsSkinStdLabel71->text(), QString());
        QVERIFY(coverColour().blue() > 200);

        // The pictures of a draft row are buttons; a year's empty icon cells are not.
        click(Col::ColBackup, yearRow);
        click(Col::ColSync, yearRow);
        QCOMPARE(backup.size() + sync.size(), 0);
        // Each opens its project dialog, closed here as soon as it shows.
        auto closeDialogSoon = [] {
            QTimer::singleShot(0, [] {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
        };
        closeDialogSoon();
        click(Col::ColBackup, redRow);
        closeDialogSoon();
        click(Col::ColSync, redRow);
        QCOMPARE(backup.size(), 1);
        QCOMPARE(backup.at(0).at(0).toInt(), redRow);
        QCOMPARE(sync.size(), 1);
        QCOMPARE(sync.at(0).at(0).toInt(), redRow);
    }

    // The arrow keys move the selection and the details pane follows; Space ticks the focused row wherever the
    // focus is in it, a month with the drafts under it, as a click on its box does.
    void keyboardMovesAndTicks()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        const int month = may2023();
        click(Col::ColName, month);
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_grid->selectedRow(), month + 1);
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), QStringLiteral("may-b"));
        QCOMPARE(m_catalogue->bsSkinStdLabel71->text(), QDir::toNativeSeparators(folderOf(kDrafts[1])));
        QVERIFY(coverColour().blue() > 200);
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), QStringLiteral("五月甲"));
        QVERIFY(coverColour().red() > 200);

        // On a draft, from its name cell: that draft alone.
        QTest::keyClick(m_grid, Qt::Key_Space);
        QCOMPARE(m_catalogue->checkedDrafts(),
                 (QList<DraftEntry>{{QStringLiteral("五月甲"), QDir::toNativeSeparators(folderOf(kDrafts[0]))}}));
        // On the month: it and every draft under it flip once.
        QTest::keyClick(m_grid, Qt::Key_Up);
        QTest::keyClick(m_grid, Qt::Key_Up);
        QCOMPARE(m_grid->selectedRow(), month);
        QCOMPARE(m_catalogue->bsSkinStdLabel61->text(), QStringLiteral("5月"));
        QTest::keyClick(m_grid, Qt::Key_Space);
        QCOMPARE(checks().mid(month, 4), (QList<bool>{true, true, false, true}));
        QCOMPARE(m_catalogue->checkedDrafts().size(), 2);
    }

    // A draft that has a backup or sync project carries the mark, with its projects in the tooltip; a media entry
    // alone marks nothing. Projects made or deleted later show at the next entry to the tab, or when the window is
    // active again.
    void draftsWithProjectsAreMarked()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        const QString first = QDir::toNativeSeparators(folderOf(kDrafts[0]));
        const QString second = QDir::toNativeSeparators(folderOf(kDrafts[1]));
        const QString backupTarget = m_data->path() + QStringLiteral("/备份");
        const QString syncTarget = m_data->path() + QStringLiteral("/同步");
        QVERIFY(insertProjectEntry(*m_store, ProjectType::Sync, kDrafts[0].name, first, syncTarget, true));
        QVERIFY(insertProjectEntry(*m_store, ProjectType::Backup, kDrafts[0].name, first + QDir::separator(),
                                   backupTarget, true));
        QVERIFY(insertProjectEntry(*m_store, ProjectType::Backup, kDrafts[1].name, second + QStringLiteral("/a.mp4"),
                                   backupTarget + QStringLiteral("/media/A.mp4"), false));
        QVERIFY(enterDrafts());
        QList<int> marked;
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            if (m_catalogue->isProtected(row))
                marked << row;
        }
        const int firstRow = rowNamed(kDrafts[0].name);
        QCOMPARE(marked, QList<int>{firstRow});
        QCOMPARE(m_grid->cellToolTip(Col::ColName, firstRow),
                 QStringLiteral("已有备份项目，目标：%1\n已有同步项目，目标：%2").arg(backupTarget, syncTarget));
        const QModelIndex name = m_grid->indexAt(cellCentre(Col::ColName, firstRow));
        QVERIFY(!name.data(Qt::DecorationRole).value<QIcon>().isNull());
        // The icon cells stay what they were: buttons on every draft.
        QCOMPARE(m_grid->cellText(Col::ColBackup, firstRow), QStringLiteral("0"));
        QCOMPARE(m_grid->cellText(Col::ColSync, rowNamed(kDrafts[1].name)), QStringLiteral("1"));

        QVERIFY(insertProjectEntry(*m_store, ProjectType::Sync, kDrafts[1].name, second, syncTarget, true));
        QVERIFY(ExecSql(*m_store, QStringLiteral("DELETE FROM tb_draft_info WHERE draft_fold_path_src = ?"), {first}));
        leaveDrafts();
        QVERIFY(enterDrafts());
        QVERIFY(m_catalogue->isProtected(rowNamed(kDrafts[1].name)));
        QCOMPARE(m_grid->cellToolTip(Col::ColName, rowNamed(kDrafts[0].name)),
                 QStringLiteral("已有备份项目，目标：%1").arg(backupTarget));
        QVERIFY(!m_catalogue->isProtected(rowNamed(kDrafts[2].name)));

        // Back in the window from elsewhere (a dialog that made a project, say): the marks follow.
        QVERIFY(insertProjectEntry(*m_store, ProjectType::Backup, kDrafts[2].name,
                                   QDir::toNativeSeparators(folderOf(kDrafts[2])), backupTarget, true));
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!m_window->isActiveWindow());
        QVERIFY(!m_catalogue->isProtected(rowNamed(kDrafts[2].name)));
        m_window->activateWindow();
        QTRY_VERIFY(m_catalogue->isProtected(rowNamed(kDrafts[2].name)));
    }

    void doubleClickOpensAnExistingFolder()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        const QString folder = QDir::toNativeSeparators(folderOf(kDrafts[0]));
        auto doubleClickRow = [this](int row) { doubleClick(m_grid->viewport(), cellCentre(Col::ColName, row)); };
        doubleClickRow(rowNamed(kDrafts[0].name));
        QCOMPARE(m_opened, QStringList{folder});
        doubleClickRow(rowNamed(QStringLiteral("2023年")));
        doubleClickRow(may2023());
        QCOMPARE(m_opened.size(), 1);

        // On the folder cell of the selected row too; that starts no edit.
        doubleClick(m_grid->viewport(), cellCentre(Col::ColFolder, rowNamed(kDrafts[0].name)));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QVERIFY(!m_grid->findChild<QLineEdit*>());
        QCOMPARE(m_opened, (QStringList{folder, folder}));
        click(Col::ColName, rowNamed(kDrafts[0].name));
        doubleClick(m_catalogue->bsSkinStdLabel71);
        QCOMPARE(m_opened.size(), 3);

        // A folder that is gone is not handed on.
        QVERIFY(QDir(folderOf(kDrafts[2])).removeRecursively());
        doubleClickRow(rowNamed(kDrafts[2].name));
        QCOMPARE(m_catalogue->bsSkinStdLabel71->text(), QDir::toNativeSeparators(folderOf(kDrafts[2])));
        doubleClick(m_catalogue->bsSkinStdLabel71);
        QCOMPARE(m_opened.size(), 3);
    }

    void folderCellEditsInPlace()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(enterDrafts());
        const int row = rowNamed(kDrafts[1].name);
        click(Col::ColName, row);
        // A click on the folder cell of the selected row opens the editor.
        click(Col::ColFolder, row);
        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = m_grid->findChild<QLineEdit*>()) && editor->isVisible());
        const QString edited = QDir::toNativeSeparators(folderOf(kDrafts[0]));
        editor->setText(edited);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_grid->cellText(Col::ColFolder, row), edited);
        clickBox(row);
        QCOMPARE(m_catalogue->checkedDrafts(), (QList<DraftEntry>{{kDrafts[1].name, edited}}));
        click(Col::ColName, row);
        QCOMPARE(m_catalogue->bsSkinStdLabel71->text(), edited);
        QVERIFY(coverColour().red() > 200); // the cover of the folder now named
    }

    void failuresLeaveTheListAlone()
    {
        QVERIFY(QFile::remove(indexFile()));
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));

        // The first entry fails: one log line, one crash line, nothing listed, and the next entry tries again.
        QVERIFY(clickAndLoad(m_window->Image2));
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        QCOMPARE(m_grid->rowCount(), 0);
        QCOMPARE(m_catalogue->CatalogueLoadCount, 0);
        QCOMPARE(paneLines().size(), 1);
        QList<QByteArray> crashes = crashLines();
        QCOMPARE(crashes.size(), 1);
        const QByteArray marker = " An Error Has occurred :";
        const QString error = QString::fromUtf8(crashes[0].mid(crashes[0].indexOf(marker) + marker.size()));
        QVERIFY(!error.isEmpty());
        QVERIFY(paneLines().first().endsWith(QStringLiteral("  ") + error));

        QVERIFY(writeIndex(kDrafts));
        leaveDrafts();
        QVERIFY(enterDrafts());
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);
        QCOMPARE(listing(), expectedListing(kDrafts, false));

        // An index without drafts is no error: the list is filled again from the previous import, in the order
        // asked for, with a line saying so. Then no index at all: the list stays.
        QVERIFY(writeIndex({}));
        const int linesBefore = int(paneLines().size());
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton28));
        const QStringList byCreation = listing();
        QCOMPARE(byCreation, expectedListing(kDrafts, true));
        QCOMPARE(paneLines().size(), linesBefore + 2);
        QVERIFY(paneLines().at(1).contains(QStringLiteral("没有可列出的草稿")));
        QCOMPARE(crashLines().size(), 1);
        QVERIFY(QFile::remove(indexFile()));
        QVERIFY(clickAndLoad(m_catalogue->bsSkinButton27));
        QCOMPARE(listing(), byCreation);
        QCOMPARE(crashLines().size(), 2);
        QCOMPARE(paneLines().size(), linesBefore + 3);
        QCOMPARE(m_catalogue->CatalogueLoadCount, 1);

        // draft_info that cannot be read: the fill stops before it touches the grid.
        test::dropTables(*m_store);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_catalogue->bsSkinButton17Click());
        QCOMPARE(listing(), byCreation);
    }
};

// The application object comes first because widgets need one, and the test object is destroyed
// before it, along with any window still open. The exit code is the result of qExec, which is not
// zero when a test failed.
int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestDraftCatalogue test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestDraftCatalogue.moc"
