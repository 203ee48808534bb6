#pragma once

#include <QIcon>
#include <QPixmap>
#include <QTreeView>

#include <functional>
#include <optional>
#include <vector>

class QSortFilterProxyModel;

namespace vantor {

class TreeGridModel;

enum class GridColumnKind {
    CheckBox,      // a Boolean cell, read back as "True" / "False"
    Image,         // an integer naming a picture of the grid's images; a number without a picture shows nothing
    Tree,          // text with the tree lines and the expand/collapse sign of its row (one such column per grid)
    Text,
    MultiLineText, // text that shows in full as a tooltip when it does not fit its cell
    Progress,      // a number drawn as a bar with its value as text
};

struct GridColumn
{
    GridColumnKind kind = GridColumnKind::Text;
    QString caption;
    QIcon headerPicture;
    // What a screen reader says of the header, needed where it shows a picture alone (the check column's "全选"):
    // its name (the caption when empty) and its description.
    QString headerAccessibleName;
    QString headerAccessibleDescription;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool sortable = false;
    bool hidden = false;
    bool editable = false; // edited in place: F2, or a click on a cell of the selected row
    // Where a text that does not fit is cut; a path column cuts in the middle, so both ends stay readable. A text
    // or multi-line text cell that is cut shows its whole text as a tooltip.
    Qt::TextElideMode elide = Qt::ElideRight;
    // Takes the room the other columns leave (shared among such columns), never less than `width`: a wider window
    // shows more of it.
    bool stretch = false;
};

// A picture of the grid's image list; the accessible text names it for screen readers, the description says what a
// click on it does.
struct GridImage
{
    QPixmap picture;
    QString accessibleText;
    QString accessibleDescription = {};
};

// A grid whose rows form a tree. Rows are numbered from 0 in grid order (pre-order: every row is followed by all the
// rows under it), columns from 0 in the order they were added; cells are addressed (column, row). The numbering is
// the order in which rows were added: a header sort changes what is shown, not the numbers.
//
// A click in a cell makes its row the selected row, then reports cellClicked. A check box flips afterwards, when the
// button is released inside the box. The space key ticks the focused row wherever the focus is in it: it reports
// cellClicked for the row's check-box cell, then flips that box. A cellClicked handler that flips boxes itself calls
// cancelPendingFlip() so that neither the release nor the space key flips the clicked box again.
//
// The keyboard does what the mouse does: Enter or Return on the focused row reports rowDoubleClicked, Ctrl+A
// (select all) reports headerClicked for the first check-box column, as a click on its header does. A screen reader
// names a check-box cell after its row (the tree column's text).
//
// The focused row carries a frame while the grid has the keyboard focus.
class TreeGrid : public QTreeView
{
    Q_OBJECT

public:
    explicit TreeGrid(QWidget* parent = nullptr);
    ~TreeGrid() override;

    // The picture for the header of a check-box column: a ticked box in the style's own look.
    static QIcon checkHeaderPicture(const QWidget* widget);

    int addColumn(const GridColumn& column);
    int columnCount() const;
    void setImages(const QList<GridImage>& images);
    void setGridLines(bool shown);

    void clear();
    int rowCount() const;
    // Both add a row (expanded) and return its number: appendRow at the end, appendChild as the last row under
    // `parentRow`, which renumbers the rows after it when the parent's rows do not end the grid.
    int appendRow();
    int appendChild(int parentRow);
    // Appends `count` rows as the last rows under `parentRow`, expanded as appendChild's are, and returns the first
    // one's number. `fill(i, cells)` gives the cells of the i-th: one value per column in column order (the vector
    // comes sized and empty), as the cell setters store them: a text, a number for an image or progress column, a
    // Boolean for a check box. For many rows at once: while the parent's rows end the grid, it costs no
    // per-cell calls.
    using CellFiller = std::function<void(int i, std::vector<QVariant>& cells)>;
    int appendChildren(int parentRow, int count, const CellFiller& fill);
    // The number of rows under `row`, at every depth.
    int childCount(int row) const;
    // 0 for a top-level row.
    int level(int row) const;

    QString cellText(int column, int row) const;
    void setCellText(int column, int row, const QString& text);
    bool cellChecked(int column, int row) const;
    void setCellChecked(int column, int row, bool checked);
    void setCellColor(int column, int row, const QColor& color);
    // A small picture before a cell's text (none: a null icon) and the cell's own tooltip (none: empty), which
    // screen readers read as the cell's description. Both go with the row; clear() removes them.
    void setCellMark(int column, int row, const QIcon& mark);
    void setCellToolTip(int column, int row, const QString& text);
    QString cellToolTip(int column, int row) const;

    void selectRow(int row);
    // -1 when no row is selected.
    int selectedRow() const;

    // Called from a cellClicked handler: the release of this click will not flip the check box.
    void cancelPendingFlip();

    // Where a cell, and the box of a check-box cell, stand in viewport coordinates (empty when not shown).
    QRect cellRect(int column, int row) const;
    QRect checkBoxRect(int column, int row) const;

    // Holds back painting and model signals while many rows or cells change: a fill of thousands of rows then
    // costs one reset of the view. Rows added meanwhile are expanded when the last guard ends; a row selected
    // meanwhile becomes the selected row then. Nests; exception-safe.
    class BulkUpdate
    {
    public:
        explicit BulkUpdate(TreeGrid& grid);
        ~BulkUpdate();
        BulkUpdate(const BulkUpdate&) = delete;
        BulkUpdate& operator=(const BulkUpdate&) = delete;

    private:
        TreeGrid& m_grid;
    };

signals:
    void cellClicked(int column, int row);
    void headerClicked(int column);
    // A double click on a row, or Enter on the focused row; the selected row is the one clicked or focused.
    void rowDoubleClicked();
    // After the user flipped a check box (mouse or space key), not after setCellChecked.
    void checkToggled(int column, int row);
    // After a key moved the focused row (arrows, page keys, Home, End), with the row now focused and selected.
    void keyboardRowChanged(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct CellAddress
    {
        int column;
        int row;
    };

    QModelIndex viewIndex(int column, int row) const;
    int rowOf(const QModelIndex& viewIndex) const;
    QRect checkBoxRect(const QModelIndex& viewIndex) const;
    bool isCheckBox(const QModelIndex& viewIndex) const;
    void flip(int column, int row);
    void sortByHeader(int column);
    void fitStretchColumns();
    int firstCheckBoxColumn() const;
    void beginBulkUpdate();
    void endBulkUpdate();

    TreeGridModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    std::optional<CellAddress> m_pendingFlip;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_bulkDepth = 0;
    int m_rowToSelect = -1;
    bool m_gridLines = false;
    bool m_fitting = false;
};

} // namespace vantor
