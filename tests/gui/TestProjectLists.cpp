// The project lists on the pages "同步..." and "备份..." through the real main window offscreen: what a page entry
// lists, the check marks written to tb_draft_info (header and single boxes), the header sort, and failures.
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "projects/ProjectLists.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/Schema.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMap>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

#include <stdexcept>

using namespace vantor;

namespace {

using Col = ProjectLists::Column;

// The four cell colours of a draft entry's row, from the name column to the id column. Media
// entries have none of them, so the colours tell the two kinds of row apart.
const QColor kAqua(0x00, 0xFF, 0xFF);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kTeal(0x00, 0x80, 0x80);

// Gives the type text in the form the tests bind in their own SQL. It comes from projectKind, so
// the test queries select by the same text that table holds. Without a length argument, fromUtf16
// reads up to the terminating null.
QString btypeOf(ProjectType type)
{
    return QString::fromUtf16(projectKind(type).btype);
}

} // namespace

class TestProjectLists : public QObject
{
    Q_OBJECT

private:
    // The order of these three matters: the window works on a raw pointer to the connection, and
    // the connection may have its database in the data directory. Members are destroyed in reverse
    // order, so the window goes first, as in cleanup().
    std::unique_ptr<test::TempDataDir> m_data;
    std::unique_ptr<Connection> m_store;
    std::unique_ptr<MainWindow> m_window;
    // Both grids belong to the window. The pointers are set by showWindow() and dangle once
    // cleanup() has reset the window, so a test must open its own window before using them.
    TreeGrid* m_sync = nullptr;
    TreeGrid* m_backup = nullptr;

    // Opens the first connection on `connString` (empty tables) and the main window on it.
    bool openWindow(const QString& connString)
    {
        // The connection is kept in the member before the window is built, because showWindow()
        // passes on whatever m_store holds.
        m_store = test::openFirstStore(*m_data, connString);
        if (!m_store)
            return false;
        return showWindow();
    }

    // Builds the window on the current m_store and looks up the two grids. Called without
    // openWindow() before it, m_store is null and the window runs without a database.
    bool showWindow()
    {
        m_window = std::make_unique<MainWindow>(m_store.get());
        m_window->show();
        // Clicks and cell rectangles depend on a window that is shown and laid out, so nothing
        // goes on until it is exposed.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        // The grids are found by object name anywhere below the window. The parent check at the
        // end then makes sure each one sits directly on its own page and the two are not swapped.
        m_sync = m_window->findChild<TreeGrid*>(QStringLiteral("NextGrid3"));
        m_backup = m_window->findChild<TreeGrid*>(QStringLiteral("NextGrid4"));
        return m_sync && m_backup && m_sync->parentWidget() == m_window->pageSync
               && m_backup->parentWidget() == m_window->pageBackup;
    }

    // Makes the page current as a real page change, even if it is current already. QTabWidget
    // signals a change only when the index differs, so two enterSync() calls in a row would
    // otherwise list nothing new; the step over the start page forces the change.
    void enter(QWidget* page)
    {
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageStart);
        m_window->bsSkinPageControl9->setCurrentWidget(page);
    }
    void enterSync() { enter(m_window->pageSync); }
    void enterBackup() { enter(m_window->pageBackup); }

    // Inserts one entry and returns its id.
    qint64 insert(ProjectType type, const QString& name, const QString& source, const QString& target, bool draft)
    {
        if (!insertProjectEntry(*m_store, type, name, source, target, draft))
            return -1;
        Dataset last;
        // The highest id is taken as that of the new row. This holds while ids rise with each
        // insert and nobody else writes to the table in between. A failed insert or query gives
        // -1.
        if (!OpenQuery(*m_store, last, QStringLiteral("SELECT MAX(id) AS id FROM tb_draft_info")))
            return -1;
        return last.value(0, QStringLiteral("id")).toLongLong();
    }

    // An entry with a chosen id (PostgreSQL's identity column takes one given explicitly).
    bool insertWithId(qint64 id, ProjectType type, const QString& name)
    {
        // Paths and check mark are left out and take the table's defaults;
        // headerSortsTheShownRowsOnly() relies on such entries listing as unchecked.
        return ExecSql(*m_store,
                       QStringLiteral("INSERT INTO tb_draft_info (id, draft_name, btype, ifdraft) VALUES (?, ?, ?, ?)"),
                       {id, name, btypeOf(type), draftEntryText()});
    }

    // id → ifcheck of every stored entry of `type`.
    QMap<qint64, bool> storedChecks(ProjectType type) const
    {
        // The map is ordered by id, so comparisons do not depend on the order in which the
        // database returns rows. A failed query gives an empty map, which does not match the
        // filled maps the tests expect.
        QMap<qint64, bool> checks;
        Dataset rows;
        if (!OpenQuery(*m_store, rows, QStringLiteral("SELECT id, ifcheck FROM tb_draft_info WHERE btype = ?"),
                       {btypeOf(type)}))
            return checks;
        for (int row = 0; row < rows.recordCount(); ++row)
            checks.insert(rows.value(row, QStringLiteral("id")).toLongLong(),
                          sqlBool(rows.value(row, QStringLiteral("ifcheck"))));
        return checks;
    }

    // The expected table after a header click: the same ids, all with one state. Because the ids
    // are kept, a comparison also notices an entry that was lost or added.
    static QMap<qint64, bool> allChecks(const QMap<qint64, bool>& checks, bool state)
    {
        QMap<qint64, bool> all;
        for (auto it = checks.cbegin(); it != checks.cend(); ++it)
            all.insert(it.key(), state);
        return all;
    }

    // The grid as "check|name|source|target|id" lines in row order.
    static QStringList listing(const TreeGrid* grid)
    {
        QStringList lines;
        for (int row = 0; row < grid->rowCount(); ++row) {
            QStringList cells;
            // The loop relies on the enum values running without gaps from ColCheck to ColId. The
            // check box cell yields the text "True" or "False".
            for (int column = Col::ColCheck; column <= Col::ColId; ++column)
                cells << grid->cellText(column, row);
            lines << cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    // The states by grid row, which is the order of listing and not the order shown after a sort:
    // an entry listed second stays at index 1 even when sorting has moved it to the top.
    static QList<bool> checks(const TreeGrid* grid)
    {
        QList<bool> states;
        for (int row = 0; row < grid->rowCount(); ++row)
            states << grid->cellChecked(Col::ColCheck, row);
        return states;
    }

    // The names from top to bottom as the grid shows them.
    static QStringList shownNames(const TreeGrid* grid)
    {
        // Reads through the view's model rather than by grid row, so the names come in sorted
        // order. That difference from checks() is what the sort test builds on.
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, Col::ColName).data().toString();
        return names;
    }

    // The background colours of columns 1 to 4 of a row; invalid colours where the grid keeps its own.
    static QList<QColor> rowColours(const TreeGrid* grid, int row)
    {
        // A cell without a background of its own returns an empty variant, which converts to an
        // invalid QColor. A plain row therefore equals QList<QColor>(4), four default colours.
        QList<QColor> colours;
        for (int column = Col::ColName; column <= Col::ColId; ++column)
            colours << grid->indexAt(grid->cellRect(column, row).center()).data(Qt::BackgroundRole).value<QColor>();
        return colours;
    }

    // Clicks eight pixels inside the section's left edge at half height. A press right on the
    // border between two sections could be taken as the start of a column resize instead of a
    // click.
    static void clickHeader(TreeGrid* grid, int column)
    {
        QHeaderView* header = grid->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 8, header->height() / 2));
    }

    // The row is a grid row, as in checks(), so after a sort the click lands wherever that entry
    // is shown now. The click also moves the focus to the cell, which the space key test needs.
    static void clickBox(TreeGrid* grid, int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->checkBoxRect(Col::ColCheck, row).center());
    }

    // Counts the non-empty lines of the crash log. Errors that reach the application's hook end up
    // there, so tests compare with 0 for a clean run and 1 for a single failure.
    int crashLineCount() const
    {
        QList<QByteArray> lines = test::unixLines(test::readFile(Locations::crashLogPath())).split('\n');
        // A closing line break leaves an empty part after the split: "x\n" gives "x" and "", which
        // must count as one line.
        lines.removeAll(QByteArray());
        return int(lines.size());
    }

private slots:
    // Qt Test runs this before each test function, and again for each engine row of a data-driven
    // one, so no entries or log lines carry over.
    void init()
    {
        m_data = std::make_unique<test::TempDataDir>();
        QVERIFY(m_data->isValid());
    }

    // Runs after a failed test too. The window must go before the connection it uses, and the
    // connection before the directory, since an open database file can keep the directory from
    // being removed.
    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_data.reset();
    }

    // Qt Test finds this by the _data suffix and runs the test of the same name once for each row,
    // with the engine's name in the "engine" column.
    void pageEntryListsTheEntriesOfItsOwnType_data() { test::addEngineRows(); }

    void pageEntryListsTheEntriesOfItsOwnType()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        // The check column has an empty caption; its header carries an image instead, which the
        // DecorationRole check below covers.
        const QStringList captions = {QString(), QStringLiteral("草稿名"), QStringLiteral("源路径"),
                                      QStringLiteral("目标路径"), QStringLiteral("编号")};
        for (const TreeGrid* grid : {m_sync, m_backup}) {
            QCOMPARE(grid->columnCount(), int(captions.size()));
            for (int column = 0; column < captions.size(); ++column)
                QCOMPARE(grid->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
            QVERIFY(!grid->model()->headerData(Col::ColCheck, Qt::Horizontal, Qt::DecorationRole).isNull());
        }

        // Inserted out of order; listed by name, each draft entry before its media entries.
        const qint64 betaDraft = insert(ProjectType::Sync, QStringLiteral("beta"), QStringLiteral("/src/beta"),
                                        QStringLiteral("/sync/beta"), true);
        const qint64 alphaDraft = insert(ProjectType::Sync, QStringLiteral("alpha"), QStringLiteral("/src/alpha"),
                                         QStringLiteral("/sync/alpha"), true);
        // Shares its name with the draft entry above, so sorting by name alone would not settle
        // which of the two comes first.
        const qint64 alphaMedia = insert(ProjectType::Sync, QStringLiteral("alpha"), QStringLiteral("/src/a.mp4"),
                                         QStringLiteral("/sync/alpha/media/1.mp4"), false);
        const qint64 backupDraft = insert(ProjectType::Backup, QStringLiteral("alpha"), QStringLiteral("/src/alpha"),
                                          QStringLiteral("/bak/alpha"), true);
        const qint64 backupMedia = insert(ProjectType::Backup, QStringLiteral("alpha"), QStringLiteral("/src/a.mp4"),
                                          QStringLiteral("/bak/alpha/media/2.mp4"), false);
        // Only this one entry is marked, so the single "True" expected below shows that the marks
        // are read from the table for the right row.
        QVERIFY(setEntryCheck(*m_store, alphaDraft, true));

        enterSync();
        // Inserted as beta, alpha draft, alpha media, but expected as alpha draft, alpha media,
        // beta. Each line ends in the id returned by insert(), which ties the row to its entry.
        const QStringList syncRows = {
            QStringLiteral("True|alpha|/src/alpha|/sync/alpha|%1").arg(alphaDraft),
            QStringLiteral("False|alpha|/src/a.mp4|/sync/alpha/media/1.mp4|%1").arg(alphaMedia),
            QStringLiteral("False|beta|/src/beta|/sync/beta|%1").arg(betaDraft),
        };
        QCOMPARE(listing(m_sync), syncRows);
        QCOMPARE(m_sync->level(2), 0);
        // After filling, the last row listed is selected: row 2 of three here, row 1 of two in the
        // backup grid, and row 3 once a fourth entry is there.
        QCOMPARE(m_sync->selectedRow(), 2);
        const QList<QColor> draftColours = {kAqua, kLime, kSilver, kTeal};
        QCOMPARE(rowColours(m_sync, 0), draftColours);
        QCOMPARE(rowColours(m_sync, 1), QList<QColor>(4));
        QCOMPARE(rowColours(m_sync, 2), draftColours);
        // Two backup entries are stored by now, but that grid stays empty until its own page is
        // entered.
        QCOMPARE(m_backup->rowCount(), 0);

        enterBackup();
        QCOMPARE(listing(m_backup),
                 (QStringList{QStringLiteral("False|alpha|/src/alpha|/bak/alpha|%1").arg(backupDraft),
                              QStringLiteral("False|alpha|/src/a.mp4|/bak/alpha/media/2.mp4|%1").arg(backupMedia)}));
        QCOMPARE(m_backup->selectedRow(), 1);
        QCOMPARE(rowColours(m_backup, 0), draftColours);
        QCOMPARE(rowColours(m_backup, 1), QList<QColor>(4));

        // A second entry lists afresh: no row twice, and what was stored meanwhile shows.
        const qint64 gamma = insert(ProjectType::Sync, QStringLiteral("gamma"), QStringLiteral("/src/gamma"),
                                    QStringLiteral("/sync/gamma"), true);
        // The page is entered for the second time with one more entry stored. The three earlier
        // rows must appear once, followed by gamma, which comes last by name.
        enterSync();
        QCOMPARE(listing(m_sync),
                 syncRows + QStringList{QStringLiteral("False|gamma|/src/gamma|/sync/gamma|%1").arg(gamma)});
        QCOMPARE(m_sync->selectedRow(), 3);
        QCOMPARE(crashLineCount(), 0);
    }

    void checkHeaderFollowsRowZero_data() { test::addEngineRows(); }

    void checkHeaderFollowsRowZero()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        enterSync();
        // The page is entered before anything is stored. The grid then stays empty while the
        // inserts below fill the table, which sets up the first header click.
        QCOMPARE(m_sync->rowCount(), 0);

        qint64 syncIds[3];
        for (int i = 0; i < 3; ++i)
            syncIds[i] = insert(ProjectType::Sync, QStringLiteral("draft%1").arg(i), QStringLiteral("/src/%1").arg(i),
                                QStringLiteral("/sync/%1").arg(i), true);
        const qint64 backupOn = insert(ProjectType::Backup, QStringLiteral("draft0"), QStringLiteral("/src/0"),
                                       QStringLiteral("/bak/0"), true);
        insert(ProjectType::Backup, QStringLiteral("draft1"), QStringLiteral("/src/1"), QStringLiteral("/bak/1"), true);
        // Both types start with mixed marks, so a write to the wrong type, or a flip of each entry
        // on its own, would show in the comparisons.
        QVERIFY(setEntryCheck(*m_store, backupOn, true));
        QVERIFY(setEntryCheck(*m_store, syncIds[2], true));
        const QMap<qint64, bool> backupBefore = storedChecks(ProjectType::Backup);
        const QMap<qint64, bool> syncBefore = storedChecks(ProjectType::Sync);

        // An empty grid: the header writes nothing, although the table has entries of the type.
        clickHeader(m_sync, Col::ColCheck);
        QCOMPARE(storedChecks(ProjectType::Sync), syncBefore);
        QCOMPARE(crashLineCount(), 0);

        // Row 0 unchecked: every entry of the type is checked, in the grid and in the table.
        enterSync();
        // Row 2 is checked already and must stay so: the click gives all rows the opposite of row
        // 0's state. Flipping each row would give true, true, false.
        QCOMPARE(checks(m_sync), (QList<bool>{false, false, true}));
        clickHeader(m_sync, Col::ColCheck);
        QCOMPARE(checks(m_sync), QList<bool>(3, true));
        QCOMPARE(storedChecks(ProjectType::Sync), allChecks(syncBefore, true));
        QCOMPARE(storedChecks(ProjectType::Backup), backupBefore);

        // Row 0 checked and the others not: all are unchecked.
        QVERIFY(setProjectChecks(*m_store, ProjectType::Sync, false));
        // Now row 0 is the only one checked. The opposite of its state is false, so all three end
        // up unchecked, although two of them were so before.
        QVERIFY(setEntryCheck(*m_store, syncIds[0], true));
        enterSync();
        QCOMPARE(checks(m_sync), (QList<bool>{true, false, false}));
        clickHeader(m_sync, Col::ColCheck);
        QCOMPARE(checks(m_sync), QList<bool>(3, false));
        QCOMPARE(storedChecks(ProjectType::Sync), allChecks(syncBefore, false));

        // The backup grid writes the backup entries only; another header writes nothing.
        enterBackup();
        clickHeader(m_backup, Col::ColCheck); // row 0 is checked
        QCOMPARE(checks(m_backup), QList<bool>(2, false));
        QCOMPARE(storedChecks(ProjectType::Backup), allChecks(backupBefore, false));
        // The previous click left row 0 unchecked, so this one checks both entries again.
        clickHeader(m_backup, Col::ColCheck);
        QCOMPARE(storedChecks(ProjectType::Backup), allChecks(backupBefore, true));
        clickHeader(m_backup, Col::ColSource);
        QCOMPARE(checks(m_backup), QList<bool>(2, true));
        QCOMPARE(storedChecks(ProjectType::Backup), allChecks(backupBefore, true));
        QCOMPARE(storedChecks(ProjectType::Sync), allChecks(syncBefore, false));
    }

    void clickingABoxStoresItsEntry_data() { test::addEngineRows(); }

    void clickingABoxStoresItsEntry()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_data->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(openWindow(connString));
        for (int i = 0; i < 3; ++i)
            insert(ProjectType::Backup, QStringLiteral("draft%1").arg(i), QStringLiteral("/src/%1").arg(i),
                   QStringLiteral("/bak/%1").arg(i), true);
        // Has the name of the backup entry in row 1 but the other type. Its mark must not change
        // when that row's box is clicked.
        insert(ProjectType::Sync, QStringLiteral("draft1"), QStringLiteral("/src/1"), QStringLiteral("/sync/1"), true);
        const QMap<qint64, bool> syncBefore = storedChecks(ProjectType::Sync);
        enterBackup();
        // The middle of three rows, so that a write to the first or last entry by mistake would be
        // noticed.
        const int row = 1;
        const qint64 id = m_backup->cellText(Col::ColId, row).toLongLong();
        // Holds the whole stored state of the type and is updated along with each click, so every
        // comparison also checks that the other two entries are left alone.
        QMap<qint64, bool> expected = storedChecks(ProjectType::Backup);

        clickBox(m_backup, row);
        expected[id] = true;
        QCOMPARE(checks(m_backup), (QList<bool>{false, true, false}));
        QCOMPARE(storedChecks(ProjectType::Backup), expected);
        // The second click takes the mark off again and leaves the focus on this cell, where the
        // space key is then sent.
        clickBox(m_backup, row);
        expected[id] = false;
        QCOMPARE(storedChecks(ProjectType::Backup), expected);
        // The space key flips the box of the focused cell, and is stored the same way.
        QTest::keyClick(m_backup, Qt::Key_Space);
        expected[id] = true;
        QCOMPARE(checks(m_backup), (QList<bool>{false, true, false}));
        QCOMPARE(storedChecks(ProjectType::Backup), expected);
        // And from any other cell of the row: the row's box.
        QTest::mouseClick(m_backup->viewport(), Qt::LeftButton, {}, m_backup->cellRect(Col::ColTarget, row).center());
        QTest::keyClick(m_backup, Qt::Key_Space);
        expected[id] = false;
        QCOMPARE(checks(m_backup), (QList<bool>{false, false, false}));
        QCOMPARE(storedChecks(ProjectType::Backup), expected);
        QCOMPARE(storedChecks(ProjectType::Sync), syncBefore);
    }

    // The two path columns share the room the window gives them, at least their width each, and grow with it; a
    // path that does not fit shows whole in its tooltip.
    void pathsTakeTheRoomAndShowWhole()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        const QString source = QStringLiteral("/home/user/.local/share/JianyingPro/User Data/Projects/"
                                              "com.lveditor.draft/a draft with a rather long name/");
        insert(ProjectType::Sync, QStringLiteral("draft"), source, QStringLiteral("/sync/draft"), true);
        enterSync();
        // The width at the window's first size, from which the growth below is measured.
        const int narrow = m_sync->columnWidth(Col::ColSource);
        QCOMPARE(m_sync->columnWidth(Col::ColTarget), narrow);
        QVERIFY(narrow >= 300);
        // The 600 extra pixels are shared by two columns, about 300 each. The check asks for 290,
        // which leaves a little room for rounding and the frame.
        m_window->resize(m_window->width() + 600, m_window->height());
        // Polled rather than compared at once, because the new layout may only arrive with later
        // events.
        QTRY_VERIFY(m_sync->columnWidth(Col::ColSource) >= narrow + 290);
        QCOMPARE(m_sync->columnWidth(Col::ColTarget), m_sync->columnWidth(Col::ColSource));

        const int wide = m_sync->columnWidth(Col::ColSource);
        // At the smallest window size the columns shrink again but not below 300 pixels, which is
        // too narrow for the long path, so its cell needs the tooltip.
        m_window->resize(m_window->minimumSize());
        QTRY_VERIFY(m_sync->columnWidth(Col::ColSource) < wide);
        QVERIFY(m_sync->columnWidth(Col::ColSource) >= 300);
        const QPoint pos = m_sync->cellRect(Col::ColSource, 0).center();
        // The help event is sent straight to the viewport, with the position in both local and
        // screen coordinates, so the test need not hover and wait for the tooltip delay.
        QHelpEvent event(QEvent::ToolTip, pos, m_sync->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(m_sync->viewport(), &event);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), source);
        QToolTip::hideText();
    }

    void headerSortsTheShownRowsOnly()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        QVERIFY(insertWithId(10, ProjectType::Sync, QStringLiteral("a")));
        QVERIFY(insertWithId(9, ProjectType::Sync, QStringLiteral("b")));
        QVERIFY(insertWithId(100, ProjectType::Sync, QStringLiteral("c")));
        enterSync();
        // Kept from before any sorting, with all entries unchecked, as the reference for the last
        // comparison.
        const QStringList rows = listing(m_sync);
        QCOMPARE(shownNames(m_sync), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

        // The id sorts as text: "10" < "100" < "9".
        clickHeader(m_sync, Col::ColId);
        QCOMPARE(shownNames(m_sync), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}));
        // A second click on the same header reverses the order: "9", "100", "10", which are b, c
        // and a.
        clickHeader(m_sync, Col::ColId);
        QCOMPARE(shownNames(m_sync), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));

        // The check header does not sort, and its row 0 is the first entry listed ("a", shown last now), not the
        // one shown first.
        clickBox(m_sync, 1); // "b", shown at the top
        QCOMPARE(checks(m_sync), (QList<bool>{false, true, false}));
        // Row 0 by listing is a, which is unchecked, so all three become checked. Had the click
        // gone by the row shown first, the checked b, all would have been unchecked.
        clickHeader(m_sync, Col::ColCheck);
        QCOMPARE(shownNames(m_sync), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
        QCOMPARE(checks(m_sync), QList<bool>(3, true));
        QCOMPARE(storedChecks(ProjectType::Sync), (QMap<qint64, bool>{{9, true}, {10, true}, {100, true}}));

        // Sorting stored nothing: the next entry lists in the stored order again.
        enterSync();
        QCOMPARE(shownNames(m_sync), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // The same rows in the same order as at the start, with only the marks changed. The list
        // is copied first because replaceInStrings changes the list it is called on.
        QCOMPARE(listing(m_sync),
                 QStringList(rows).replaceInStrings(QStringLiteral("False|"), QStringLiteral("True|")));
    }

    void failedFillThrowsAndLeavesTheGridEmpty()
    {
        QVERIFY(openWindow(test::connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        insert(ProjectType::Sync, QStringLiteral("a"), QStringLiteral("/src/a"), QStringLiteral("/sync/a"), true);
        enterSync();
        QCOMPARE(m_sync->rowCount(), 1);
        QCOMPARE(crashLineCount(), 0);
        // Leaves the page so that the click on its tab is a real page change and fills the grid
        // again.
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageStart);

        // Entered through the tab: the error reaches the application's hook, and the grid stays empty.
        test::dropTables(*m_store);
        QTabBar* tabs = m_window->bsSkinPageControl9->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(m_window->bsSkinPageControl9->indexOf(m_window->pageSync)).center());
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageSync);
        // One row was listed before the tables were dropped. It must be gone, so a failed fill
        // does not leave old entries on show.
        QCOMPARE(m_sync->rowCount(), 0);
        QCOMPARE(crashLineCount(), 1);
        // Called directly, with no event delivery in between, the same kind of failure comes out
        // to the caller as an exception instead of ending up in the crash log.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_window->projectLists->showbfprj());
        QCOMPARE(m_backup->rowCount(), 0);
    }

    void withoutDatabasePagesStayEmpty()
    {
        // Skips openWindow(), so the window gets a null connection. Entering either page must then
        // list nothing and log no error.
        QVERIFY(showWindow());
        enterSync();
        enterBackup();
        QCOMPARE(m_sync->rowCount(), 0);
        QCOMPARE(m_backup->rowCount(), 0);
        QCOMPARE(crashLineCount(), 0);
    }
};

// Written out instead of using QTEST_MAIN, because the tests need VantorApplication: the failure
// test expects an error thrown during a tab click to be caught and logged. The value returned by
// qExec becomes the exit code, which is zero only if no test failed.
int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestProjectLists test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestProjectLists.moc"
