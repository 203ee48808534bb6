/*
 * Fills the sync and backup grids from the stored project entries and writes their ticks back.
 * Both pages share the same private methods, and the public slots just pick the grid and the
 * project type. Entering a page empties its grid and reads the entries anew, so the store, not the
 * grid, holds the lasting state. Ticks go the other way: a single box is written by the id in its
 * row, while a click on the header writes one value for the whole type.
 */
#include "projects/ProjectLists.h"

#include "projects/ProjectEntries.h"
#include "shell/MainWindow.h"
#include "shell/TreeGrid.h"
#include "store/Connection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <stdexcept>

namespace vantor {

namespace {

// The columns must be added in the order of ProjectLists::Column, because the rest of the code
// addresses cells by those numbers.
void buildColumns(TreeGrid& grid)
{
    grid.header()->setVisible(true);
    grid.setGridLines(true);
    auto column = [](GridColumnKind kind, const QString& caption, int width, bool sortable) {
        GridColumn made;
        made.kind = kind;
        made.caption = caption;
        made.width = width;
        made.sortable = sortable;
        return made;
    };
    GridColumn check = column(GridColumnKind::CheckBox, QString(), 19, false);
    check.alignment = Qt::AlignCenter;
    check.headerPicture = TreeGrid::checkHeaderPicture(&grid);
    // The column has a picture and no caption, so the accessible name and description are what a
    // screen reader can announce.
    check.headerAccessibleName = ProjectLists::tr("全选");
    check.headerAccessibleDescription = ProjectLists::tr("勾选全部项目，第一行已勾选时全部取消");
    // The paths share the room the window gives, cut in the middle when they do not fit, whole in the tooltip.
    auto path = [&column](const QString& caption) {
        GridColumn made = column(GridColumnKind::Text, caption, 300, true);
        made.elide = Qt::ElideMiddle;
        made.stretch = true;
        return made;
    };
    // The id sorts as text, like every other column ("10" before "9").
    for (const GridColumn& each : {check, column(GridColumnKind::Tree, ProjectLists::tr("草稿名"), 200, true),
                                   path(ProjectLists::tr("源路径")), path(ProjectLists::tr("目标路径")),
                                   column(GridColumnKind::Text, ProjectLists::tr("编号"), 40, true)})
        grid.addColumn(each);
}

// The colours of a draft entry's cells, columns 1 to 4; media entries keep the grid's own.
const QColor kDraftColours[] = {QColor(0x00, 0xFF, 0xFF), QColor(0x00, 0xFF, 0x00), QColor(0xC0, 0xC0, 0xC0),
                                QColor(0x00, 0x80, 0x80)};

} // namespace

ProjectLists::ProjectLists(MainWindow& window, QWidget* syncPage, QWidget* backupPage)
    : QObject(&window)
    , m_window(window)
{
    // Builds one page: the strip for the run controls on top, the grid below taking the remaining
    // height. `strip` is a reference to the member pointer, so the call fills syncToolStrip or
    // backupToolStrip while the grid is returned.
    auto build = [](QWidget* page, const char* name, const QString& accessibleName, QHBoxLayout*& strip) {
        auto* layout = new QVBoxLayout(page);
        strip = new QHBoxLayout;
        layout->addLayout(strip);
        auto* grid = new TreeGrid(page);
        grid->setObjectName(QLatin1String(name));
        grid->setAccessibleName(accessibleName);
        grid->setAccessibleDescription(tr("空格勾选项目，Ctrl+A 全选"));
        buildColumns(*grid);
        layout->addWidget(grid, 1);
        return grid;
    };
    NextGrid3 = build(syncPage, "NextGrid3", tr("同步项目列表"), syncToolStrip);
    NextGrid4 = build(backupPage, "NextGrid4", tr("备份项目列表"), backupToolStrip);

    connect(NextGrid3, &TreeGrid::headerClicked, this, &ProjectLists::NextGrid3HeaderClick);
    connect(NextGrid4, &TreeGrid::headerClicked, this, &ProjectLists::NextGrid4HeaderClick);
    connect(NextGrid3, &TreeGrid::checkToggled, this, &ProjectLists::NextGrid3CellClick);
    connect(NextGrid4, &TreeGrid::checkToggled, this, &ProjectLists::NextGrid4CellClick);
}

ProjectLists::~ProjectLists() = default;

// Without a connection the page stays as it is, where showtbprj would throw. The grid must be
// emptied first because showtbprj appends: three entries would become six rows at the second
// visit.
void ProjectLists::syncPageEntered()
{
    if (!m_window.store())
        return;
    NextGrid3->clear();
    showtbprj();
}

// Follows the same order as syncPageEntered, on the backup grid.
void ProjectLists::backupPageEntered()
{
    if (!m_window.store())
        return;
    NextGrid4->clear();
    showbfprj();
}

void ProjectLists::showtbprj()
{
    appendEntries(*NextGrid3, ProjectType::Sync);
}

void ProjectLists::showbfprj()
{
    appendEntries(*NextGrid4, ProjectType::Backup);
}

void ProjectLists::NextGrid3HeaderClick(int column)
{
    checkAllFromHeader(*NextGrid3, ProjectType::Sync, column);
}

void ProjectLists::NextGrid4HeaderClick(int column)
{
    checkAllFromHeader(*NextGrid4, ProjectType::Backup, column);
}

// Runs after the grid has flipped the box, so the state read from the cell is the new one.
void ProjectLists::NextGrid3CellClick(int column, int row)
{
    storeEntryCheck(*NextGrid3, column, row);
}

void ProjectLists::NextGrid4CellClick(int column, int row)
{
    storeEntryCheck(*NextGrid4, column, row);
}

// Reads all entries of the type first and touches the grid only after that succeeded, so a failed
// read throws without adding rows. An empty result adds nothing.
void ProjectLists::appendEntries(TreeGrid& grid, ProjectType type)
{
    Connection* store = m_window.store();
    if (!store)
        throw std::runtime_error("no database connection");
    Dataset entries;
    QString error;
    if (!openProjectEntries(*store, type, entries, &error)) {
        // Names the list in the exception's text, which also carries the store's own error.
        const QString what = type == ProjectType::Sync ? QStringLiteral("sync") : QStringLiteral("backup");
        throw std::runtime_error(QStringLiteral("list the %1 projects: %2").arg(what, error).toStdString());
    }

    const QString draft = draftEntryText();
    // Held until the method returns, so it spans all the rows added below.
    TreeGrid::BulkUpdate bulk(grid);
    for (int entry = 0; entry < entries.recordCount(); ++entry) {
        const int row = grid.appendRow();
        // SQLite gives the flag as 0/1, PostgreSQL as a Boolean.
        grid.setCellText(ColCheck, row, boolText(sqlBool(entries.value(entry, QStringLiteral("ifcheck")))));
        grid.setCellText(ColName, row, entries.text(entry, QStringLiteral("draft_name")));
        grid.setCellText(ColSource, row, entries.text(entry, QStringLiteral("draft_fold_path_src")));
        grid.setCellText(ColTarget, row, entries.text(entry, QStringLiteral("target")));
        grid.setCellText(ColId, row, entries.text(entry, QStringLiteral("id")));
        // Done for each row as it is appended, so the last entry is the one selected last.
        grid.selectRow(row);
        if (entries.text(entry, QStringLiteral("ifdraft")) == draft) {
            // The colour table starts at ColName, hence the subtraction: ColName (1) takes entry 0
            // and ColId (4) takes entry 3. The check box column gets no colour.
            for (int column = ColName; column <= ColId; ++column)
                grid.setCellColor(column, row, kDraftColours[column - ColName]);
        }
    }
}

// Sets all boxes to the opposite of row 0. With row 0 unchecked and row 1 checked, the first click
// checks both and the next one unchecks both. The store is told by type, not row by row, so
// entries stored since the grid was filled are changed too.
void ProjectLists::checkAllFromHeader(TreeGrid& grid, ProjectType type, int column)
{
    // With no rows there is no row 0 to decide, so the store is left alone as well.
    if (column != ColCheck || grid.rowCount() == 0)
        return;
    // Row 0 (the first entry listed, wherever a sort shows it) decides for all, whatever the others show.
    const bool check = !grid.cellChecked(ColCheck, 0);
    // The grid follows even when the statement fails: the next page entry shows what is stored.
    if (Connection* store = m_window.store())
        setProjectChecks(*store, type, check);
    TreeGrid::BulkUpdate bulk(grid);
    for (int row = 0; row < grid.rowCount(); ++row)
        grid.setCellChecked(ColCheck, row, check);
}

// Finds the entry through the id shown in its row, not through the row number, which says nothing
// about the stored entry.
void ProjectLists::storeEntryCheck(TreeGrid& grid, int column, int row)
{
    if (column != ColCheck)
        return;
    bool isNumber = false;
    // Text that is not a number converts to 0; isNumber keeps that 0 from being used as an id.
    const qint64 id = grid.cellText(ColId, row).toLongLong(&isNumber);
    Connection* store = m_window.store();
    // A failed update is not reported; the box keeps its new state.
    if (isNumber && store)
        setEntryCheck(*store, id, grid.cellChecked(ColCheck, row));
}

} // namespace vantor
