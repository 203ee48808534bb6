#pragma once

#include <QObject>

class QHBoxLayout;
class QWidget;

namespace vantor {

class Connection;
class MainWindow;
class TreeGrid;
enum class ProjectType;

// The two project lists: NextGrid3 on the page "同步..." lists the sync entries of tb_draft_info, NextGrid4 on the
// page "备份..." the backup entries, one top-level row per entry, draft entries coloured. A tick chooses the entries
// the next run works on and is written to the entry's ifcheck at once.
class ProjectLists : public QObject
{
    Q_OBJECT

public:
    // The columns of both grids; ColTarget shows the type's own target column.
    enum Column { ColCheck, ColName, ColSource, ColTarget, ColId };

    // Builds the grids into the two pages (each with a vertical layout of its own).
    ProjectLists(MainWindow& window, QWidget* syncPage, QWidget* backupPage);
    ~ProjectLists() override;

    TreeGrid* NextGrid3 = nullptr;
    TreeGrid* NextGrid4 = nullptr;
    // The rows above the grids, for the run controls.
    QHBoxLayout* syncToolStrip = nullptr;
    QHBoxLayout* backupToolStrip = nullptr;

public slots:
    // Entry actions of the pages: empty the grid and fill it again.
    void syncPageEntered();
    void backupPageEntered();
    // Append every entry of the type to the grid (without emptying it first). Throw std::runtime_error when the
    // entries cannot be read.
    void showtbprj();
    void showbfprj();
    // A click on a header: column 0 checks every entry of the type, or unchecks all when row 0 is checked.
    void NextGrid3HeaderClick(int column);
    void NextGrid4HeaderClick(int column);
    // After the user flipped the box of a row: the entry of that row gets the box's state.
    void NextGrid3CellClick(int column, int row);
    void NextGrid4CellClick(int column, int row);

private:
    void appendEntries(TreeGrid& grid, ProjectType type);
    void checkAllFromHeader(TreeGrid& grid, ProjectType type, int column);
    void storeEntryCheck(TreeGrid& grid, int column, int row);

    MainWindow& m_window;
};

} // namespace vantor
