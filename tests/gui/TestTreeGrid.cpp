// The tree grid offscreen: grid order of nested rows, check boxes (click reported before the flip, release and
// space), keys that move the focused row, the focus frame, the header sort, tooltips of cut and marked cells,
// stretching path columns, image cells.
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace vantor;

namespace {

// Column numbers in the order init() adds the columns; a column added, removed or moved there must
// change here too. The enum is unscoped, so its values pass as the int columns the grid takes, but
// data rows declared as int still need int(Check) and the like.
enum { Check, Picture, Name, Path, Plain };

GridColumn column(GridColumnKind kind, const QString& caption, int width, bool sortable = false)
{
    GridColumn made;
    made.kind = kind;
    made.caption = caption;
    made.width = width;
    made.sortable = sortable;
    // The | binds tighter than the ?:, so every kind but CheckBox gets left plus vertically
    // centred. The tests that press beside a box need the spare room centring leaves on both sides
    // of it.
    made.alignment = kind == GridColumnKind::CheckBox ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    return made;
}

QPixmap solidPicture()
{
    // A new pixmap has undefined contents until it is filled. It also needs a running GUI
    // application, so this is called from inside a test and not kept as a static.
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    return picture;
}

} // namespace

// QtTest runs the private slots as tests, with init() before and cleanup() after each one and each
// of its data rows. A slot named like a test plus _data supplies its rows. Helpers stay outside
// the slots section, or they would be run as tests themselves.
class TestTreeGrid : public QObject
{
    Q_OBJECT

private:
    // Lives for one test or data row, so row numbers start at 0 and no sorting, selection or
    // connection carries over.
    std::unique_ptr<TreeGrid> m_grid;

    // Adds a named row, at the top level or under `parent`.
    int add(const QString& name, int parent = -1)
    {
        // The number returned holds only until a row is inserted above it: with a at 0, a1 at 1
        // and b at 2, another child of a takes 2 and b becomes 3.
        const int row = parent < 0 ? m_grid->appendRow() : m_grid->appendChild(parent);
        m_grid->setCellText(Name, row, name);
        return row;
    }

    // The names by row number, the stored order, which a header sort must leave alone;
    // shownNames() gives the order on screen.
    QStringList names() const
    {
        QStringList list;
        for (int row = 0; row < m_grid->rowCount(); ++row)
            list << m_grid->cellText(Name, row);
        return list;
    }

    // The names from top to bottom as the grid shows them.
    QStringList shownNames() const
    {
        QList<int> rows;
        for (int row = 0; row < m_grid->rowCount(); ++row)
            rows << row;
        // Orders row numbers by the top edge of their cells. This needs every row to be visible: a
        // row under a collapsed parent has an empty rectangle and would sort by a meaningless
        // position.
        std::sort(rows.begin(), rows.end(), [this](int a, int b) {
            return m_grid->cellRect(Name, a).top() < m_grid->cellRect(Name, b).top();
        });
        QStringList list;
        for (int row : rows)
            list << m_grid->cellText(Name, row);
        return list;
    }

    void clickHeader(int column)
    {
        QHeaderView* header = m_grid->header();
        // Mouse events go to the header's viewport, which is the widget that handles them. The
        // point is 5 pixels inside the section, since a press right at a border can be taken as
        // the start of a resize. The position is asked for on each click, so it follows changed
        // column widths.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }

private slots:
    void init()
    {
        // The five widths add up to 450, so in a grid 600 wide all cells lie in view and can be
        // hit with the mouse. Only name and path are sortable. Path is kept at 80 so that a long
        // folder is cut while "ab" fits.
        m_grid = std::make_unique<TreeGrid>();
        m_grid->addColumn(column(GridColumnKind::CheckBox, QString(), 60));
        m_grid->addColumn(column(GridColumnKind::Image, QStringLiteral("备份"), 50));
        m_grid->addColumn(column(GridColumnKind::Tree, QStringLiteral("name"), 200, true));
        m_grid->addColumn(column(GridColumnKind::MultiLineText, QStringLiteral("path"), 80, true));
        m_grid->addColumn(column(GridColumnKind::Text, QStringLiteral("plain"), 60));
        m_grid->resize(600, 400);
        m_grid->show();
        // Cell rectangles and simulated clicks rely on a laid out window, so a test starts only
        // once the grid is exposed. A failure here skips the test.
        QVERIFY(QTest::qWaitForWindowExposed(m_grid.get()));
    }

    // Destroying the grid also ends its connections. Some handlers capture locals of the test by
    // reference, so a grid kept beyond its test would call into variables that are gone.
    void cleanup() { m_grid.reset(); }

    void nestedRowsInGridOrder_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::newRow("row by row") << false;
        QTest::newRow("in a bulk update") << true;
    }

    void nestedRowsInGridOrder()
    {
        QFETCH(bool, bulk);
        {
            // An empty optional means no bulk update; a filled one keeps the update open until the
            // closing brace. The checks on shown rows come after the block, so both data rows are
            // judged once the update has ended.
            std::optional<TreeGrid::BulkUpdate> guard;
            if (bulk)
                guard.emplace(*m_grid);
            const int a = add(QStringLiteral("a"));
            const int a1 = add(QStringLiteral("a1"), a);
            add(QStringLiteral("a1x"), a1);
            const int b = add(QStringLiteral("b"));
            add(QStringLiteral("b1"), b);
            // Under a row that does not end the grid: the rows after it move down.
            QCOMPARE(add(QStringLiteral("a2"), a), 3);
            // The subtree of a1 ends at row 2, so the new child takes 3 and a2 moves on to 4, b to
            // 5 and b1 to 6.
            QCOMPARE(add(QStringLiteral("a1y"), a1), 3);
            // A selection made while the bulk update is open must be readable at once and still
            // stand after the update ends, which is checked again further down.
            m_grid->selectRow(a1);
            QCOMPARE(m_grid->selectedRow(), a1);
        }
        QCOMPARE(names(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("a1x"), QStringLiteral("a1y"),
                              QStringLiteral("a2"), QStringLiteral("b"), QStringLiteral("b1")}));
        QCOMPARE(m_grid->rowCount(), 7);
        const QList<int> levels = {0, 1, 2, 2, 1, 0, 1};
        // childCount() counts rows at every depth below a row, not just direct children: a has a1,
        // a1x, a1y and a2, which makes 4, though only a1 and a2 are its own.
        const QList<int> below = {4, 2, 0, 0, 0, 1, 0};
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            QCOMPARE(m_grid->level(row), levels[row]);
            QCOMPARE(m_grid->childCount(row), below[row]);
        }
        // Every row is shown (rows come expanded), in grid order.
        QCOMPARE(shownNames(), names());
        for (int row = 0; row < m_grid->rowCount(); ++row)
            QVERIFY(!m_grid->cellRect(Name, row).isEmpty());
        QCOMPARE(m_grid->selectedRow(), 1);
        // Goes through all numbers again because the inserts shifted rows: a number must select
        // the row that has it now, not the one that had it when it was added.
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            m_grid->selectRow(row);
            QCOMPARE(m_grid->selectedRow(), row);
        }

        m_grid->clear();
        QCOMPARE(m_grid->rowCount(), 0);
        QCOMPARE(m_grid->selectedRow(), -1);
        // A row number past the end must throw instead of reading as an empty text, so a stale
        // number after clear() is noticed.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->cellText(Name, 0));
    }

    // Many rows under one row at once: while its rows end the grid they are added in one go, otherwise one by
    // one; either way numbered, nested, filled and shown as rows added one at a time.
    void manyChildrenAtOnce_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::newRow("row by row") << false;
        QTest::newRow("in a bulk update") << true;
    }
    void manyChildrenAtOnce()
    {
        QFETCH(bool, bulk);
        // Builds the callback that fills one new row: i counts from 0 within the batch, and cells
        // is indexed by column. The prefix is captured by value because the callback outlives the
        // call that made it.
        auto named = [](const QString& prefix) {
            return [prefix](int i, std::vector<QVariant>& cells) {
                // The explicit QString gives the variant a real string even in a build where + on
                // strings yields a string builder expression.
                cells[Name] = QString(prefix + QString::number(i + 1));
                cells[Picture] = i;
                // Ticks the second row of each batch only, so a later check can tell whether
                // values stayed with their row when it moved.
                cells[Check] = i == 1;
            };
        };
        {
            std::optional<TreeGrid::BulkUpdate> guard;
            if (bulk)
                guard.emplace(*m_grid);
            const int a = add(QStringLiteral("a"));
            // The result is the row of the first new child: a is 0, so its two children take 1 and
            // 2 and b follows at 3.
            QCOMPARE(m_grid->appendChildren(a, 2, named(QStringLiteral("a"))), 1);
            const int b = add(QStringLiteral("b"));
            // With a count of 0 nothing is added, and the result is the row a first child would
            // have had, here 4.
            QCOMPARE(m_grid->appendChildren(b, 0, named(QStringLiteral("b"))), 4);
            // The rows under a end at 2, so x1 and x2 take 3 and 4 and b moves from 3 to 5.
            QCOMPARE(m_grid->appendChildren(a, 2, named(QStringLiteral("x"))), 3); // b moves down
            // a + 1 is a1, which has no children yet, so y1 lands right below it at 2. a2, x1, x2
            // and b each move down by one, leaving b at 6.
            QCOMPARE(m_grid->appendChildren(a + 1, 1, named(QStringLiteral("y"))), 2);
        }
        QCOMPARE(names(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("a1"), QStringLiteral("y1"), QStringLiteral("a2"),
                              QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("b")}));
        const QList<int> levels = {0, 1, 2, 1, 1, 1, 0};
        const QList<int> below = {5, 1, 0, 0, 0, 0, 0};
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            QCOMPARE(m_grid->level(row), levels[row]);
            QCOMPARE(m_grid->childCount(row), below[row]);
        }
        // Row 3 is a2, the second of its batch (i = 1), which moved down from 2 when y1 came in.
        // Its picture number and tick must have moved along; the number was stored as an int and
        // reads back as text.
        QCOMPARE(m_grid->cellText(Picture, 3), QStringLiteral("1"));
        QVERIFY(m_grid->cellChecked(Check, 3));
        QVERIFY(!m_grid->cellChecked(Check, 1));
        // The callback never touched the path column, and an untouched cell reads as empty text.
        QCOMPARE(m_grid->cellText(Path, 1), QString());
        QCOMPARE(shownNames(), names());
        for (int row = 0; row < m_grid->rowCount(); ++row)
            QVERIFY(!m_grid->cellRect(Name, row).isEmpty());
    }

    void cellValues()
    {
        const int row = add(QStringLiteral("a"));
        // A check box cell also reads and writes as the text "True" or "False", and a new row
        // starts unticked. The text and the checked calls must agree on one state, so each is used
        // to verify the other.
        QCOMPARE(m_grid->cellText(Check, row), QStringLiteral("False"));
        m_grid->setCellText(Check, row, QStringLiteral("True"));
        QVERIFY(m_grid->cellChecked(Check, row));
        QCOMPARE(m_grid->cellText(Check, row), QStringLiteral("True"));
        m_grid->setCellChecked(Check, row, false);
        QCOMPARE(m_grid->cellText(Check, row), QStringLiteral("False"));
        QCOMPARE(m_grid->cellText(Picture, row), QString());
        m_grid->setCellText(Picture, row, QStringLiteral("3"));
        QCOMPARE(m_grid->cellText(Picture, row), QStringLiteral("3"));
        m_grid->setCellColor(Plain, row, Qt::yellow);
        // Colour is read through the model index found under the cell's centre, which is the data
        // the view paints from.
        const QModelIndex plain = m_grid->indexAt(m_grid->cellRect(Plain, row).center());
        QCOMPARE(plain.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    }

    // The click is reported in all four cases. The box flips only if press and release both hit it
    // and the handler did not cancel the pending flip.
    void checkBoxClick_data()
    {
        QTest::addColumn<bool>("pressInBox");
        QTest::addColumn<bool>("releaseInBox");
        QTest::addColumn<bool>("handlerTakesOver");
        QTest::addColumn<bool>("flipped");
        QTest::newRow("press and release in the box") << true << true << false << true;
        QTest::newRow("released elsewhere") << true << false << false << false;
        QTest::newRow("beside the box") << false << false << false << false;
        QTest::newRow("handler takes the click over") << true << true << true << false;
    }

    void checkBoxClick()
    {
        QFETCH(bool, pressInBox);
        QFETCH(bool, releaseInBox);
        QFETCH(bool, handlerTakesOver);
        QFETCH(bool, flipped);
        add(QStringLiteral("a"));
        const int row = add(QStringLiteral("b"));
        // Selecting the other row first makes the selected row seen by the handler meaningful: it
        // must already be the clicked one, so the selection moves before the signal is sent.
        m_grid->selectRow(0);

        QList<QList<int>> clicks; // column, row, selected row, checked: as seen inside the handler
        // A signal spy would keep only the arguments. This handler also records the selection and
        // the tick at the moment of the signal, which shows that the report comes before the flip.
        connect(m_grid.get(), &TreeGrid::cellClicked, this, [&](int column, int clickedRow) {
            clicks.append({column, clickedRow, m_grid->selectedRow(), m_grid->cellChecked(Check, clickedRow)});
            if (handlerTakesOver)
                m_grid->cancelPendingFlip();
        });
        QSignalSpy toggled(m_grid.get(), &TreeGrid::checkToggled);

        const QRect box = m_grid->checkBoxRect(Check, row);
        const QRect cell = m_grid->cellRect(Check, row);
        // Makes sure that the press 2 pixels from the cell's left edge misses the box: with more
        // than 8 pixels to spare and the box centred, over 4 are free on each side.
        QVERIFY(cell.contains(box) && cell.width() > box.width() + 8);
        const QPoint press = pressInBox ? box.center() : QPoint(cell.left() + 2, cell.center().y());
        const QPoint release = releaseInBox ? box.center() : m_grid->cellRect(Plain, row).center();
        QTest::mousePress(m_grid->viewport(), Qt::LeftButton, {}, press);
        // Checked between press and release: the click is reported by the press alone, and the box
        // is still unticked, since the flip waits for the release.
        QCOMPARE(clicks, (QList<QList<int>>{{Check, row, row, 0}}));
        QVERIFY(!m_grid->cellChecked(Check, row));
        QTest::mouseRelease(m_grid->viewport(), Qt::LeftButton, {}, release);
        QCOMPARE(m_grid->cellChecked(Check, row), flipped);
        QCOMPARE(toggled.size(), flipped ? 1 : 0);
        QVERIFY(!m_grid->cellChecked(Check, 0));
    }

    // Space ticks the focused row wherever the focus stands in it, reported like a click on the box first; a
    // handler that flips boxes itself keeps the grid from flipping the box again.
    void spaceTicksTheFocusedRow_data()
    {
        QTest::addColumn<int>("focusColumn");
        QTest::addColumn<bool>("handlerTakesOver");
        QTest::newRow("focus on the box") << int(Check) << false;
        QTest::newRow("focus on the name") << int(Name) << false;
        QTest::newRow("focus on a plain cell") << int(Plain) << false;
        QTest::newRow("handler takes it over") << int(Plain) << true;
    }

    void spaceTicksTheFocusedRow()
    {
        QFETCH(int, focusColumn);
        QFETCH(bool, handlerTakesOver);
        add(QStringLiteral("a"));
        const int row = add(QStringLiteral("b"));
        QList<QList<int>> clicks; // column, row, checked: as seen inside the handler
        connect(m_grid.get(), &TreeGrid::cellClicked, this, [&](int column, int clickedRow) {
            clicks.append({column, clickedRow, m_grid->cellChecked(Check, clickedRow)});
            if (handlerTakesOver)
                m_grid->cancelPendingFlip();
        });
        QSignalSpy toggled(m_grid.get(), &TreeGrid::checkToggled);
        // Focus the cell without flipping anything: beside the box, or on a text.
        const QRect cell = m_grid->cellRect(focusColumn, row);
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
        QVERIFY(!m_grid->cellChecked(Check, row));
        // The mouse click that set the focus was reported as well, so it is dropped to leave only
        // what the keys cause.
        clicks.clear();

        QTest::keyClick(m_grid.get(), Qt::Key_Space);
        // The reported column is Check even when the focus stands on the name or a plain cell, so
        // a handler sees the same as for a click on the box.
        QCOMPARE(clicks, (QList<QList<int>>{{Check, row, 0}}));
        QCOMPARE(m_grid->cellChecked(Check, row), !handlerTakesOver);
        QTest::keyClick(m_grid.get(), Qt::Key_Space);
        // Two presses end unticked either way: ticked and unticked again with two toggles, or
        // never flipped and no toggle when the handler takes over.
        QCOMPARE(m_grid->cellChecked(Check, row), false);
        QCOMPARE(toggled.size(), handlerTakesOver ? 0 : 2);
        QVERIFY(!m_grid->cellChecked(Check, 0));
        // Space with a modifier is no tick.
        QTest::keyClick(m_grid.get(), Qt::Key_Space, Qt::ControlModifier);
        // The two reports are those of the plain Space presses since the list was cleared; the one
        // with Ctrl added none.
        QCOMPARE(clicks.size(), 2);
    }

    // Keys that move the focused row report the row they reach; selecting a row from code does not.
    void keysThatMoveReportTheRow()
    {
        const int a = add(QStringLiteral("a"));
        add(QStringLiteral("a1"), a);
        add(QStringLiteral("b"));
        QSignalSpy moved(m_grid.get(), &TreeGrid::keyboardRowChanged);
        m_grid->selectRow(0);
        QCOMPARE(moved.size(), 0);
        m_grid->setFocus();
        QTest::keyClick(m_grid.get(), Qt::Key_Down);
        QTest::keyClick(m_grid.get(), Qt::Key_Down);
        QTest::keyClick(m_grid.get(), Qt::Key_Down); // the last row: nowhere to go
        QTest::keyClick(m_grid.get(), Qt::Key_Home);
        // Four keys give three reports, for rows 1, 2 and 0. The Down on the last row changes
        // nothing and so stays silent.
        QCOMPARE(moved.size(), 3);
        QCOMPARE(moved.at(0).at(0).toInt(), 1);
        QCOMPARE(moved.at(1).at(0).toInt(), 2);
        QCOMPARE(moved.at(2).at(0).toInt(), 0);
        QCOMPARE(m_grid->selectedRow(), 0);
    }

    // The focused row carries a frame while the grid has the focus, and none once the focus has gone.
    void focusedRowIsFramed()
    {
        add(QStringLiteral("a"));
        add(QStringLiteral("b"));
        // A second top-level window, so that the focus can really leave the grid's window.
        QLineEdit elsewhere;
        elsewhere.show();
        m_grid->activateWindow();
        m_grid->setFocus();
        m_grid->selectRow(1);
        // Window activation arrives through the event loop, so the focus is waited for and not
        // tested once.
        QTRY_VERIFY(m_grid->hasFocus());
        const QRect rowRect = m_grid->cellRect(Name, 1);
        // The probe is at x = 2, inside the check box column and not the name cell, so the frame
        // has to run round the whole row.
        const QPoint edge(2, rowRect.top() + 1);
        // darker(250) divides the colour's brightness by 2.5, so a value of 250 becomes 100. The
        // shade must match the one the grid paints, so a change there needs one here. The
        // comparison uses rgb(), as pixels read from the image have only 8 bits per channel.
        const QColor frame = m_grid->palette().color(QPalette::Active, QPalette::Highlight).darker(250);
        QCOMPARE(m_grid->viewport()->grab().toImage().pixelColor(edge).rgb(), frame.rgb());
        // Another window takes the focus: the row stays selected, without the frame.
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QTRY_VERIFY(!m_grid->hasFocus());
        QVERIFY(m_grid->viewport()->grab().toImage().pixelColor(edge).rgb() != frame.rgb());
        QCOMPARE(m_grid->selectedRow(), 1);
    }

    void clickOnTheBranchSignIsNoCellClick()
    {
        const int a = add(QStringLiteral("a"));
        add(QStringLiteral("a1"), a);
        QSignalSpy clicked(m_grid.get(), &TreeGrid::cellClicked);
        const QRect name = m_grid->cellRect(Name, a);
        // In the tree column the cell rectangle starts after the indentation, so half an
        // indentation to its left hits the expand sign.
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                          QPoint(name.left() - m_grid->indentation() / 2, name.center().y()));
        QVERIFY(m_grid->cellRect(Name, 1).isEmpty()); // collapsed
        QCOMPARE(clicked.size(), 0);
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, name.center());
        QCOMPARE(clicked.size(), 1);
    }

    void headerSortsShownRowsOnly()
    {
        // Stored as b 0, y 1, x 2, c 3 and a 4. The children are added in reverse order to show
        // that sorting works inside a parent too, without taking rows out of it.
        add(QStringLiteral("b"));
        add(QStringLiteral("y"), 0);
        add(QStringLiteral("x"), 0);
        add(QStringLiteral("c"));
        add(QStringLiteral("a"));
        const QStringList stored = names();
        QSignalSpy headers(m_grid.get(), &TreeGrid::headerClicked);

        // Plain is not sortable: the click is reported but the order stays.
        clickHeader(Plain);
        QCOMPARE(shownNames(), stored);
        clickHeader(Name);
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x"),
                                            QStringLiteral("y"), QStringLiteral("c")}));
        // A second click on the same column turns the order round, at the top level and among the
        // children alike.
        clickHeader(Name);
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("y"),
                                            QStringLiteral("x"), QStringLiteral("a")}));
        // A click on an unsortable column must also leave an existing sort and its indicator as
        // they were, so name stays marked as descending.
        clickHeader(Plain);
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("y"),
                                            QStringLiteral("x"), QStringLiteral("a")}));
        QCOMPARE(m_grid->header()->sortIndicatorSection(), int(Name));
        QCOMPARE(m_grid->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        // Four header clicks give four reports, whether or not the column can be sorted.
        QCOMPARE(headers.size(), 4);
        QCOMPARE(headers.at(1).at(0).toInt(), int(Name));
        // Row numbers and cells stay; a click reports the row it hit.
        QCOMPARE(names(), stored);
        QSignalSpy clicked(m_grid.get(), &TreeGrid::cellClicked);
        QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, m_grid->cellRect(Name, 4).center());
        QCOMPARE(clicked.at(0).at(1).toInt(), 4);
        QCOMPARE(m_grid->selectedRow(), 4);
        // A new listing starts unsorted.
        m_grid->clear();
        add(QStringLiteral("z"));
        add(QStringLiteral("m"));
        QCOMPARE(shownNames(), (QStringList{QStringLiteral("z"), QStringLiteral("m")}));
    }

    void multiLineTextShowsATooltipWhenItDoesNotFit()
    {
        const QString shortText = QStringLiteral("ab");
        const QString longText = QStringLiteral("/a/rather/long/folder/that/does/not/fit/its/cell");
        add(QStringLiteral("a"));
        add(QStringLiteral("b"));
        m_grid->setCellText(Path, 0, shortText);
        m_grid->setCellText(Path, 1, longText);
        // Sends the tooltip event straight to the viewport, without waiting for the hover delay.
        // Delivery is synchronous, so a check that no tooltip appeared can follow at once.
        auto hover = [this](int column, int row) {
            const QPoint pos = m_grid->cellRect(column, row).center();
            QHelpEvent event(QEvent::ToolTip, pos, m_grid->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(m_grid->viewport(), &event);
        };
        hover(Path, 0);
        QVERIFY(!QToolTip::isVisible());
        hover(Path, 1);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longText);
        QToolTip::hideText();
        // QToolTip hides with a short delay, and there is one tip for the whole application.
        // Without the wait, the next check could see the old tip and pass or fail for the wrong
        // reason.
        QTRY_VERIFY(!QToolTip::isVisible());
        // A plain text column too, when its text is cut; a text that fits shows none.
        m_grid->setCellText(Plain, 1, longText);
        hover(Plain, 1);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longText);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        m_grid->setCellText(Plain, 1, shortText);
        hover(Plain, 1);
        QVERIFY(!QToolTip::isVisible());
        // A cell's own tooltip wins, and a screen reader hears it as the cell's description.
        m_grid->setCellToolTip(Name, 0, QStringLiteral("已有备份项目"));
        // The name "a" fits its cell, so the only tooltip that can appear is the one set on the
        // cell.
        hover(Name, 0);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("已有备份项目"));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(m_grid.get());
        // cellAt() takes row before column, the reverse of the grid's own cell calls.
        QCOMPARE(grid->tableInterface()->cellAt(0, Name)->text(QAccessible::Description),
                 QStringLiteral("已有备份项目"));
        // An empty text takes the cell's own tooltip away again.
        m_grid->setCellToolTip(Name, 0, QString());
        QCOMPARE(m_grid->cellToolTip(Name, 0), QString());
    }

    // A stretching column takes the room the others leave, never less than its width; a user who widens another
    // column takes room from it.
    void stretchingColumnFillsTheRoom()
    {
        // Uses a grid of its own because none of the columns made in init() stretches.
        TreeGrid grid;
        GridColumn path = column(GridColumnKind::Text, QStringLiteral("path"), 150);
        path.stretch = true;
        path.elide = Qt::ElideMiddle;
        grid.addColumn(column(GridColumnKind::Text, QStringLiteral("name"), 100));
        grid.addColumn(path);
        grid.addColumn(column(GridColumnKind::Text, QStringLiteral("id"), 40));
        grid.resize(600, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // 140 is the sum of the two fixed columns, 100 and 40. The viewport width is read on each
        // call, since it changes with every resize.
        auto room = [&grid] { return grid.viewport()->width() - 140; };
        QCOMPARE(grid.columnWidth(1), room());
        grid.resize(900, 200);
        QTRY_COMPARE(grid.columnWidth(1), room());
        grid.setColumnWidth(0, 300);
        // The other columns now take 300 + 40 = 340, and the stretching column gives way within
        // the call itself. After a resize the new width may come later, hence the waiting
        // comparisons there.
        QCOMPARE(grid.columnWidth(1), grid.viewport()->width() - 340);
        grid.resize(300, 200);
        // The other columns need 340 of at most 300 pixels, so no room is left and the column
        // stops at its own width of 150.
        QTRY_COMPARE(grid.columnWidth(1), 150);

        // Cut: the whole path in the tooltip.
        const QString text = QStringLiteral("/home/user/a/rather/long/folder/of/drafts/and/then/the/draft-end");
        const int row = grid.appendRow();
        grid.setCellText(1, row, text);
        // Unscrolled, this column starts at 300, so its centre lies right of the 300 pixel window.
        // The event still arrives because it is sent directly and not routed by mouse position.
        const QPoint pos = grid.cellRect(1, row).center();
        QHelpEvent event(QEvent::ToolTip, pos, grid.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(grid.viewport(), &event);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    }

    void imageCells()
    {
        // The number in an image cell is the index into this list, so with one picture only 0
        // finds anything.
        m_grid->setImages({{solidPicture(), QStringLiteral("备份")}});
        add(QStringLiteral("draft"));
        add(QStringLiteral("month"));
        m_grid->setCellText(Picture, 0, QStringLiteral("0"));
        m_grid->setCellText(Picture, 1, QStringLiteral("3")); // no such picture
        auto cell = [this](int row) { return m_grid->indexAt(m_grid->cellRect(Picture, row).center()); };
        QVERIFY(!cell(0).data(Qt::DecorationRole).value<QPixmap>().isNull());
        // An index without a picture yields no decoration at all, and its number is not shown as
        // text instead, though cellText() would still return it.
        QVERIFY(!cell(1).data(Qt::DecorationRole).isValid());
        QCOMPARE(cell(1).data(Qt::DisplayRole).toString(), QString());

        // A screen reader hears the picture's name.
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(m_grid.get());
        // Checked before use, as the accessibility calls below go through these pointers.
        QVERIFY(grid && grid->tableInterface());
        QAccessibleInterface* picture = grid->tableInterface()->cellAt(0, Picture);
        QVERIFY(picture);
        QCOMPARE(picture->text(QAccessible::Name), QStringLiteral("备份"));
        QCOMPARE(grid->tableInterface()->cellAt(1, Picture)->text(QAccessible::Name), QString());
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before any widget, and being declared first it also
    // outlives the test object. A hand-written main is needed because QTEST_MAIN would create a
    // plain QApplication.
    VantorApplication app(argc, argv);
    TestTreeGrid test;
    // Returns 0 only if no test failed, so the exit code tells a test runner the outcome.
    return QTest::qExec(&test, argc, argv);
}

#include "TestTreeGrid.moc"
