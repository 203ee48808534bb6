/*
 * Shows a tree of rows with typed columns (text, check boxes, images, progress bars) in a
 * QTreeView. The model stores the cells, a proxy between model and view holds the header sort, and
 * a delegate paints the cells and sizes the rows. Callers name a cell by column and grid row, a
 * number that sorting leaves alone; viewIndex and rowOf translate between grid rows and the view's
 * indexes. Mouse and keyboard input is reported through signals first, and a check box flips
 * afterwards unless the handler has cancelled it. Between beginBulkUpdate and endBulkUpdate the
 * model holds its signals back, and a change of rows ends in a single reset.
 */
#include "shell/TreeGrid.h"

#include "store/Sql.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace vantor {

// The rows of a TreeGrid. Rows keep the id they were created with (their place in m_nodes) for as long as they
// live, so model indexes stay valid when rows are inserted before them; m_order maps grid rows to ids.
class TreeGridModel final : public QAbstractItemModel
{
public:
    // The text of a cell as TreeGrid::cellText gives it; the header sort compares these.
    static constexpr int CellTextRole = Qt::UserRole + 1;

    using QAbstractItemModel::QAbstractItemModel;

    // Indexed by column number throughout, by the delegate and the grid too. The proxy has no
    // column filter, so a column has the same number in the view and in the model.
    std::vector<GridColumn> columns;
    // The cells of an image column hold a position in this list, which image() looks up.
    QList<GridImage> images;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        // hasIndex checks row and column against rowCount and columnCount, so the lookup in
        // siblings below stays in range.
        if (!hasIndex(row, column, parent))
            return {};
        const std::vector<int>& siblings = parent.isValid() ? node(parent).children : m_top;
        // The internal id of an index is the row's id, not a pointer, so it survives a
        // reallocation of m_nodes.
        return createIndex(row, column, quintptr(siblings[size_t(row)]));
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        // A top-level row has the parent -1, which becomes the invalid index that Qt expects for
        // the root.
        const int parentId = child.isValid() ? node(child).parent : -1;
        return parentId < 0 ? QModelIndex() : indexOfId(parentId, 0);
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (!parent.isValid())
            return int(m_top.size());
        // By Qt's convention only column 0 has children; the other cells of a row report none.
        return parent.column() == 0 ? int(node(parent).children.size()) : 0;
    }

    int columnCount(const QModelIndex& = {}) const override { return int(columns.size()); }

    // Answers each role from the cell's stored value, the kind of its column, and the colours,
    // marks and tooltips kept apart under colourKey.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int id = int(index.internalId());
        const int column = index.column();
        const GridColumn& def = columns[size_t(column)];
        const QVariant value = cell(id, column);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::AccessibleTextRole:
            // Image cells have no display text, or the number of the picture would be drawn; only
            // a screen reader gets words for them.
            if (def.kind == GridColumnKind::Image)
                return role == Qt::AccessibleTextRole ? image(value).accessibleText : QVariant();
            // A check box is read out by the name of its row, as its checked state is already
            // reported under CheckStateRole.
            if (def.kind == GridColumnKind::CheckBox)
                return role == Qt::AccessibleTextRole ? rowName(id) : QVariant();
            return cellText(id, column);
        case Qt::CheckStateRole:
            if (def.kind == GridColumnKind::CheckBox)
                return value.toBool() ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::DecorationRole:
            if (def.kind == GridColumnKind::Image) {
                const QPixmap& picture = image(value).picture;
                return picture.isNull() ? QVariant() : QVariant(picture);
            }
            // Any kind but an image column can return a mark here, but it shows only in text and
            // tree cells, since the delegate strips the decoration from check boxes and progress
            // bars before painting.
            if (const auto mark = m_marks.constFind(colourKey(id, column)); mark != m_marks.cend())
                return *mark;
            return {};
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole: {
            const auto tip = m_tips.constFind(colourKey(id, column));
            if (tip != m_tips.cend())
                return *tip;
            // A tooltip set on the cell wins over the picture's own description, which serves only
            // accessibility and is never shown as a tooltip.
            if (role == Qt::AccessibleDescriptionRole && def.kind == GridColumnKind::Image)
                return image(value).accessibleDescription;
            return {};
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(def.alignment);
        case Qt::BackgroundRole: {
            const auto colour = m_colours.constFind(colourKey(id, column));
            return colour == m_colours.cend() ? QVariant() : QVariant(*colour);
        }
        // Unlike DisplayRole this also gives text for check boxes and images, so that the header
        // sort has something to compare in those columns.
        case CellTextRole:
            return cellText(id, column);
        default:
            return {};
        }
    }

    // Receives the edits of the view and of accessibility clients. It writes the value without
    // emitting checkToggled, which comes from TreeGrid::flip alone. False means that the column
    // does not take this role.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid())
            return false;
        const GridColumn& def = columns[size_t(index.column())];
        if (role == Qt::EditRole && def.editable)
            setCellText(int(index.internalId()), index.column(), value.toString());
        else if (role == Qt::CheckStateRole && def.kind == GridColumnKind::CheckBox)
            setCellValue(int(index.internalId()), index.column(), value.toInt() == Qt::Checked);
        else
            return false;
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const GridColumn& def = columns[size_t(index.column())];
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Checkable for accessibility; the grid itself decides when a box flips.
        if (def.kind == GridColumnKind::CheckBox)
            flags |= Qt::ItemIsUserCheckable;
        if (def.editable)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= int(columns.size()))
            return {};
        const GridColumn& def = columns[size_t(section)];
        switch (role) {
        case Qt::DisplayRole:
            return def.caption;
        case Qt::DecorationRole:
            return def.headerPicture.isNull() ? QVariant() : QVariant(def.headerPicture);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(def.alignment);
        case Qt::AccessibleTextRole:
            return def.headerAccessibleName.isEmpty() ? def.caption : def.headerAccessibleName;
        case Qt::AccessibleDescriptionRole:
            return def.headerAccessibleDescription;
        default:
            return {};
        }
    }

    // The text of a row's tree column (the first text column in a grid without one): what names its check box.
    QString rowName(int id) const
    {
        // The first pass accepts only a tree column, so a tree column in third place still wins
        // over a text column in first place; the second pass takes the leftmost text column.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t column = 0; column < columns.size(); ++column) {
                const GridColumnKind kind = columns[column].kind;
                if (pass == 0 ? kind == GridColumnKind::Tree
                              : kind == GridColumnKind::Text || kind == GridColumnKind::MultiLineText)
                    return cellText(id, int(column));
            }
        }
        return {};
    }

    // A reset rather than a column insertion. Existing rows keep their shorter cell lists: cell()
    // reads the gap as an empty value and setCellValue fills it on the first write.
    void addColumn(const GridColumn& column)
    {
        beginResetModel();
        columns.push_back(column);
        endResetModel();
    }

    // --- rows in grid order

    int gridRowCount() const { return int(m_order.size()); }
    // Throws std::out_of_range for a row that does not exist.
    int idOf(int row) const { return m_order.at(size_t(row)); }
    // Gives -1 for an invalid index, which callers use as "no row".
    int rowOf(const QModelIndex& index) const { return index.isValid() ? node(index).gridRow : -1; }
    QModelIndex indexOfRow(int row, int column) const { return indexOfId(idOf(row), column); }
    int level(int row) const { return m_nodes[size_t(idOf(row))].level; }
    // Counts the rows at all depths below this one, while directChildren counts one level only.
    int descendants(int row) const { return m_nodes[size_t(idOf(row))].descendants; }
    int directChildren(int row) const { return int(m_nodes[size_t(idOf(row))].children.size()); }

    // Adds a row at the end of `parentRow`'s rows (-1: at the end of the grid) and returns its grid row.
    int append(int parentRow)
    {
        const int parentId = parentRow < 0 ? -1 : idOf(parentRow);
        // A row's descendants follow it directly in the grid, so the new row goes behind the last
        // of them: a parent in row 3 with 2 descendants puts it in row 6.
        const int position = parentId < 0 ? gridRowCount() : parentRow + 1 + m_nodes[size_t(parentId)].descendants;
        std::vector<int>* siblings = parentId < 0 ? &m_top : &m_nodes[size_t(parentId)].children;
        const int indexInParent = int(siblings->size());
        // Must come before any change to the rows, because Qt wants an insertion or reset
        // announced while the model still has its old shape.
        const bool signal = announceStructureChange();
        if (signal)
            beginInsertRows(parentId < 0 ? QModelIndex() : indexOfId(parentId, 0), indexInParent, indexInParent);

        const int id = int(m_nodes.size());
        // Has to precede the push_back on m_nodes: siblings may point into a node, and growing
        // m_nodes can move the nodes and leave the pointer dangling.
        siblings->push_back(id);
        Node row;
        row.parent = parentId;
        row.level = parentId < 0 ? 0 : m_nodes[size_t(parentId)].level + 1;
        row.indexInParent = indexInParent;
        row.gridRow = position;
        m_nodes.push_back(std::move(row));
        // Each row above the new one counts it as a descendant; a missed ancestor would give wrong
        // positions for later insertions.
        for (int ancestor = parentId; ancestor >= 0; ancestor = m_nodes[size_t(ancestor)].parent)
            ++m_nodes[size_t(ancestor)].descendants;
        if (position == gridRowCount()) {
            m_order.push_back(id);
        } else {
            m_order.insert(m_order.begin() + position, id);
            // Rows from the insertion point on have moved down by one, so their gridRow is
            // rewritten to match m_order. The cost grows with the number of rows that follow.
            for (size_t r = size_t(position); r < m_order.size(); ++r)
                m_nodes[size_t(m_order[r])].gridRow = int(r);
        }

        if (signal)
            endInsertRows();
        return position;
    }

    // Adds `count` rows at the end of `parentRow`'s rows, whose rows must end the grid, with their cells filled by
    // `fill` (one value per column, as setCellValue stores them); returns the grid row of the first, or -1 when
    // the parent's rows do not end the grid.
    int appendLast(int parentRow, int count, const std::function<void(int, std::vector<QVariant>&)>& fill)
    {
        // A parent that does not exist, -1 included, throws here before anything is announced or
        // changed.
        const int parentId = idOf(parentRow);
        const int position = parentRow + 1 + m_nodes[size_t(parentId)].descendants;
        // With the parent in row 4 and 3 descendants the position is 8, which fits only a grid of
        // 8 rows. Nothing has changed yet when -1 is returned, so the caller can add the rows
        // another way.
        if (position != gridRowCount())
            return -1;
        // An empty insertion must not be announced, since beginInsertRows needs a last row that is
        // not before the first.
        if (count <= 0)
            return position;
        const int firstIndex = int(m_nodes[size_t(parentId)].children.size());
        const bool signal = announceStructureChange();
        if (signal)
            beginInsertRows(indexOfId(parentId, 0), firstIndex, firstIndex + count - 1);
        const int level = m_nodes[size_t(parentId)].level + 1;
        // Reserving once spares the loop repeated reallocations and copies of the nodes.
        m_nodes.reserve(m_nodes.size() + size_t(count));
        m_order.reserve(m_order.size() + size_t(count));
        m_nodes[size_t(parentId)].children.reserve(size_t(firstIndex + count));
        for (int i = 0; i < count; ++i) {
            const int id = int(m_nodes.size());
            Node row;
            row.parent = parentId;
            row.level = level;
            row.indexInParent = firstIndex + i;
            row.gridRow = position + i;
            // Sized before the call so that fill can write to any column. While signals are not
            // deferred, fill runs inside an open row insertion and must not change the grid
            // itself.
            row.cells.resize(columns.size());
            fill(i, row.cells);
            m_nodes.push_back(std::move(row));
            // The node is looked up again by id on each pass instead of being held by reference,
            // as the push_back above may move it.
            m_nodes[size_t(parentId)].children.push_back(id);
            m_order.push_back(id);
        }
        // One walk up the ancestors adds the whole batch, where append walks up once per row.
        for (int ancestor = parentId; ancestor >= 0; ancestor = m_nodes[size_t(ancestor)].parent)
            m_nodes[size_t(ancestor)].descendants += count;
        if (signal)
            endInsertRows();
        return position;
    }

    void clear()
    {
        const bool signal = announceStructureChange();
        if (signal)
            beginResetModel();
        m_nodes.clear();
        m_top.clear();
        m_order.clear();
        // Ids start again at 0 after a clear, so a colour, mark or tooltip left behind would turn
        // up on a new row that gets the same id.
        m_colours.clear();
        m_marks.clear();
        m_tips.clear();
        if (signal)
            endResetModel();
    }

    QString text(int column, int row) const { return cellText(idOf(row), checkedColumn(column)); }
    void setText(int column, int row, const QString& text) { setCellText(idOf(row), checkedColumn(column), text); }
    QVariant value(int column, int row) const { return cell(idOf(row), checkedColumn(column)); }
    void setValue(int column, int row, const QVariant& value)
    {
        setCellValue(idOf(row), checkedColumn(column), value);
    }

    void setColour(int column, int row, const QColor& colour)
    {
        const int id = idOf(row);
        m_colours.insert(colourKey(id, checkedColumn(column)), colour);
        cellChanged(id, column);
    }

    // A null icon removes the mark, as an empty text removes the tooltip in setToolTip.
    void setMark(int column, int row, const QIcon& mark) { setAttribute(m_marks, column, row, mark, mark.isNull()); }

    QString toolTip(int column, int row) const { return m_tips.value(colourKey(idOf(row), checkedColumn(column))); }
    void setToolTip(int column, int row, const QString& text)
    {
        setAttribute(m_tips, column, row, text, text.isEmpty());
    }

    // --- deferred signals (TreeGrid::BulkUpdate)

    void beginDeferring() { m_deferring = true; }
    // Ends the deferral; true when rows were added or removed meanwhile, and the model has just been reset.
    bool endDeferring()
    {
        // Both flags are lowered before endResetModel, because handlers of the reset may call back
        // and must find the model in its normal state.
        m_deferring = false;
        if (!m_resetOpen)
            return false;
        m_resetOpen = false;
        endResetModel();
        return true;
    }
    // While this is true the views must not be given indexes, which is why selectRow and
    // selectedRow go through a remembered row number instead.
    bool resetPending() const { return m_resetOpen; }

private:
    // A cell's own mark or tooltip: set, or removed when `none`.
    template <class T>
    void setAttribute(QHash<qint64, T>& attributes, int column, int row, const T& value, bool none)
    {
        const int id = idOf(row);
        const qint64 key = colourKey(id, checkedColumn(column));
        if (none)
            attributes.remove(key);
        else
            attributes.insert(key, value);
        cellChanged(id, column);
    }

    // One row of the grid. Rows are only added at the end of their siblings and removed only all
    // together, so parent, level and indexInParent never change once set.
    struct Node
    {
        // The id of the parent row, or -1 for a top-level row.
        int parent = -1;
        int level = 0;
        int indexInParent = 0;
        // The reverse of m_order: m_order[gridRow] is this node's id. Insertions have to keep the
        // two in step.
        int gridRow = 0;
        // The rows at all depths below this one; it gives the grid row behind the last of them
        // without a walk through the tree.
        int descendants = 0;
        // The ids of the direct children in the order they were added.
        std::vector<int> children;
        // May be shorter than the list of columns; a missing entry reads as an empty value.
        std::vector<QVariant> cells;
    };

    const Node& node(const QModelIndex& index) const { return m_nodes[size_t(index.internalId())]; }
    QModelIndex indexOfId(int id, int column) const
    {
        return createIndex(m_nodes[size_t(id)].indexInParent, column, quintptr(id));
    }
    // One key for a cell: id 3 and column 2 give 3 * 65536 + 2 = 196610. Columns must stay below
    // 65536, or keys of different rows would coincide. Marks and tooltips use the same key.
    static qint64 colourKey(int id, int column) { return (qint64(id) << 16) | column; }

    // Passes the column through or throws std::out_of_range, so that a public call with a wrong
    // column fails before it reaches the unchecked lookups below.
    int checkedColumn(int column) const
    {
        if (column < 0 || column >= int(columns.size()))
            throw std::out_of_range("grid column " + std::to_string(column) + " does not exist");
        return column;
    }

    QVariant cell(int id, int column) const
    {
        const std::vector<QVariant>& cells = m_nodes[size_t(id)].cells;
        return size_t(column) < cells.size() ? cells[size_t(column)] : QVariant();
    }

    // Turns a cell value into its picture. An empty value, a text that is no number, or a number
    // outside the list gives one shared empty image, so callers need no check of their own. The
    // reference into the list holds only until the images are replaced.
    const GridImage& image(const QVariant& value) const
    {
        static const GridImage none;
        bool number = false;
        const int index = value.toInt(&number);
        return number && index >= 0 && index < images.size() ? images.at(index) : none;
    }

    // The text form of a cell, used by callers, the editor and the sort. An image or progress cell
    // that was never set gives an empty text, which keeps it apart from a stored 0; a check box
    // that was never set reads as unchecked.
    QString cellText(int id, int column) const
    {
        const QVariant value = cell(id, column);
        switch (columns[size_t(column)].kind) {
        case GridColumnKind::CheckBox:
            return boolText(value.toBool());
        case GridColumnKind::Image:
        case GridColumnKind::Progress:
            return value.isValid() ? QString::number(value.toInt()) : QString();
        default:
            return value.toString();
        }
    }

    // Parses a text into the value that the column stores: for a check box "TRUE" and "true" both
    // check it and anything else unchecks it; for an image or progress column "7" stores the
    // number 7 and "x" empties the cell.
    void setCellText(int id, int column, const QString& text)
    {
        switch (columns[size_t(column)].kind) {
        case GridColumnKind::CheckBox:
            setCellValue(id, column, text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
            break;
        case GridColumnKind::Image:
        case GridColumnKind::Progress: {
            bool number = false;
            const int value = text.toInt(&number);
            setCellValue(id, column, number ? QVariant(value) : QVariant());
            break;
        }
        default:
            setCellValue(id, column, text);
        }
    }

    void setCellValue(int id, int column, const QVariant& value)
    {
        std::vector<QVariant>& cells = m_nodes[size_t(id)].cells;
        // Rows made by append start without cells, and columns may have been added since; the list
        // grows to full width on the first write.
        if (cells.size() < columns.size())
            cells.resize(columns.size());
        cells[size_t(column)] = value;
        cellChanged(id, column);
    }

    // Stays silent while signals are deferred, as a reset may be open then. The repaint at the end
    // of the bulk update shows such changes instead.
    void cellChanged(int id, int column)
    {
        if (m_deferring)
            return;
        const QModelIndex changed = indexOfId(id, column);
        emit dataChanged(changed, changed);
    }

    // Before rows are added or removed: false while signals are deferred (the first change then opens one model
    // reset that endDeferring closes), true when the caller must announce the change itself.
    bool announceStructureChange()
    {
        if (!m_deferring)
            return true;
        if (!m_resetOpen) {
            beginResetModel();
            m_resetOpen = true;
        }
        return false;
    }

    // Indexed by id. Entries are never removed one at a time, so an id stays valid until clear.
    std::vector<Node> m_nodes;
    // The ids of the top-level rows, in the role that children has for the other rows.
    std::vector<int> m_top;
    // The ids in grid order: each row is followed directly by all its descendants, whether they
    // are shown or collapsed.
    std::vector<int> m_order;
    QHash<qint64, QColor> m_colours;
    QHash<qint64, QIcon> m_marks;
    QHash<qint64, QString> m_tips;
    bool m_deferring = false;
    // True only between the first change of rows in a deferral and its end; it makes sure that
    // beginResetModel and endResetModel are called once each.
    bool m_resetOpen = false;
};

namespace {

// Where the box of a check-box cell stands within the cell.
QRect checkIndicatorRect(const QWidget* view, const QRect& cell, Qt::Alignment alignment)
{
    // Painting and hit testing both take the box from here, so a click counts exactly where the
    // box is drawn. alignedRect mirrors the alignment in a right-to-left layout.
    const QStyle* style = view->style();
    const QSize box(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
                    style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view));
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return QStyle::alignedRect(view->layoutDirection(), alignment, box, cell.adjusted(margin, 0, -margin, 0));
}

// Paints check boxes, images and progress bars in their own way; text cells as usual.
class TreeGridDelegate final : public QStyledItemDelegate
{
public:
    TreeGridDelegate(const TreeGridModel* model, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    // For the special kinds the style first paints an empty item, which gives the usual background
    // and selection, and the content is then drawn on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const GridColumnKind kind = kindOf(index);
        if (kind != GridColumnKind::CheckBox && kind != GridColumnKind::Image && kind != GridColumnKind::Progress) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget* view = cell.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        // Read before the item is stripped, because the box is drawn from it further down.
        const Qt::CheckState checkState = cell.checkState;
        const QPixmap picture = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        // Background, selection and focus only; the content follows.
        cell.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
                           | QStyleOptionViewItem::HasDecoration);
        cell.text.clear();
        cell.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

        const Qt::Alignment alignment = m_model->columns[size_t(index.column())].alignment;
        switch (kind) {
        case GridColumnKind::CheckBox: {
            QStyleOptionViewItem box = cell;
            box.rect = checkIndicatorRect(view, option.rect, alignment);
            // The empty item already carries the focus, so the box must not draw it a second time.
            box.state &= ~QStyle::State_HasFocus;
            box.state |= checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, view);
            break;
        }
        case GridColumnKind::Image:
            if (!picture.isNull()) {
                // A picture for a high-density screen has more pixels than it takes up; the
                // device-independent size keeps it at its intended size in the cell.
                const QSize size = picture.deviceIndependentSize().toSize();
                painter->drawPixmap(QStyle::alignedRect(cell.direction, alignment, size, option.rect), picture);
            }
            break;
        case GridColumnKind::Progress: {
            const QString text = index.data(TreeGridModel::CellTextRole).toString();
            // A cell without a value shows no bar at all, unlike a stored 0, which shows an empty
            // bar with its text.
            if (text.isEmpty())
                break;
            QStyleOptionProgressBar bar;
            bar.QStyleOption::operator=(cell);
            bar.rect = option.rect.adjusted(1, 1, -1, -1);
            bar.state |= QStyle::State_Horizontal;
            bar.minimum = 0;
            bar.maximum = 100;
            // Only the bar is limited to its range: a value of 150 fills it completely while the
            // text still reads 150%.
            bar.progress = qBound(0, text.toInt(), 100);
            bar.text = text + QLatin1Char('%');
            bar.textVisible = true;
            bar.textAlignment = Qt::AlignCenter;
            style->drawControl(QStyle::CE_ProgressBar, &bar, painter, view);
            break;
        }
        default:
            break;
        }
    }

    // Rows are as tall as the tallest picture or box needs, also when the row that sets the height has none.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The grid uses uniform row heights, where one row stands for all, so the height may
        // depend on the column and the whole image list but not on the content of a single cell.
        // With pictures 16 and 24 high the result is at least 26.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QWidget* view = option.widget;
        switch (kindOf(index)) {
        case GridColumnKind::CheckBox:
            if (view)
                size.setHeight(std::max(size.height(),
                                        view->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view) + 4));
            break;
        case GridColumnKind::Image:
            for (const GridImage& image : m_model->images)
                size.setHeight(std::max(size.height(), int(image.picture.deviceIndependentSize().height()) + 2));
            break;
        default:
            break;
        }
        return size;
    }

    // Check boxes flip through the grid (after it has reported the click), never here.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (kindOf(index) == GridColumnKind::CheckBox)
            return false;
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // A cell's own tooltip first; otherwise a text cell that is cut shows its whole text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString own = index.data(Qt::ToolTipRole).toString();
        if (!own.isEmpty()) {
            // Passing the cell's rectangle lets Qt hide the tooltip as soon as the mouse leaves
            // the cell.
            QToolTip::showText(event->globalPos(), own, view->viewport(), option.rect);
            return true;
        }
        const GridColumnKind kind = kindOf(index);
        if (kind != GridColumnKind::MultiLineText && kind != GridColumnKind::Text)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && isCut(view, option, index))
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
        else
            QToolTip::hideText();
        return true;
    }

    // Whether the cell's text does not fit its room and is drawn cut.
    bool isCut(const QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // The style keeps a small margin on each side of the text.
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // Flags of 0 let line breaks count, so a text of several lines is measured by its widest
        // line and its full height. With 80 pixels of room and a margin of 3, a text 75 wide
        // counts as cut, since only 74 are left.
        const QSize needed = cell.fontMetrics.size(0, cell.text);
        return needed.width() > room.width() - 2 * margin || needed.height() > room.height();
    }

protected:
    // Sets the column's way of shortening text for normal painting and for isCut alike, as both
    // build their option through this method.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.isValid())
            option->textElideMode = m_model->columns[size_t(index.column())].elide;
    }

private:
    GridColumnKind kindOf(const QModelIndex& index) const
    {
        // An invalid index counts as a text cell, which sends it to the default behaviour of the
        // base class.
        return index.isValid() ? m_model->columns[size_t(index.column())].kind : GridColumnKind::Text;
    }

    // Not owned; the grid is the parent of both the model and this delegate.
    const TreeGridModel* m_model;
};

} // namespace

TreeGrid::TreeGrid(QWidget* parent)
    : QTreeView(parent)
    , m_model(new TreeGridModel(this))
    , m_proxy(new QSortFilterProxyModel(this))
{
    // The header sort is view-only: the proxy sorts the siblings under each row, the grid rows keep their numbers.
    m_proxy->setSourceModel(m_model);
    // The display text is empty for images and check boxes, so the proxy compares the cell text
    // instead.
    m_proxy->setSortRole(TreeGridModel::CellTextRole);
    m_proxy->setSortLocaleAware(true);
    // Rows are sorted only when sort is called: editing a cell in the sorted column does not make
    // its row jump away under the user.
    m_proxy->setDynamicSortFilter(false);
    setModel(m_proxy);
    setItemDelegate(new TreeGridDelegate(m_model, this));

    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // A double click is the grid's own event (see rowDoubleClicked), not an expand or an edit.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The view must not sort on its own; clicks on the header go through sortByHeader, which
    // respects the columns that are not sortable.
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setMinimumSectionSize(16);

    // The click is reported before the sort, so a handler still sees the rows in their former
    // order.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        emit headerClicked(column);
        sortByHeader(column);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, &TreeGrid::rowDoubleClicked);
    // A column that the user widens or narrows leaves more or less room to the stretching ones.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        // Stretching columns are skipped, since their widths are set by fitStretchColumns itself
        // and a reaction to them would start it again.
        if (column >= 0 && column < columnCount() && !m_model->columns[size_t(column)].stretch)
            fitStretchColumns();
    });
}

TreeGrid::~TreeGrid() = default;

// Draws a checked box in the widget's own style for use as a header picture.
QIcon TreeGrid::checkHeaderPicture(const QWidget* widget)
{
    const QStyle* style = widget->style();
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it is made transparent before the box is drawn onto
    // it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton box;
    box.initFrom(widget);
    box.rect = QRect(QPoint(0, 0), size);
    box.state = QStyle::State_Enabled | QStyle::State_On;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, widget);
    return QIcon(pixmap);
}

int TreeGrid::addColumn(const GridColumn& column)
{
    // The model comes first: the header has no section for width, visibility or tree position
    // before the column exists.
    m_model->addColumn(column);
    const int index = columnCount() - 1;
    setColumnWidth(index, column.width);
    setColumnHidden(index, column.hidden);
    if (column.kind == GridColumnKind::Tree)
        setTreePosition(index);
    if (column.stretch)
        fitStretchColumns();
    return index;
}

int TreeGrid::columnCount() const
{
    return m_model->columnCount();
}

void TreeGrid::setImages(const QList<GridImage>& images)
{
    m_model->images = images;
    viewport()->update();
}

void TreeGrid::setGridLines(bool shown)
{
    m_gridLines = shown;
    viewport()->update();
}

void TreeGrid::clear()
{
    // Clears everything that refers to a row by number, because those rows are about to disappear.
    m_pendingFlip.reset();
    m_rowToSelect = -1;
    if (m_sortColumn >= 0) {
        // With no sorted column remembered, the next header click starts ascending on any column,
        // whatever m_sortOrder still holds.
        m_sortColumn = -1;
        // Column -1 puts the proxy back into the order of the model, so rows added after the clear
        // appear in grid order.
        m_proxy->sort(-1);
        header()->setSortIndicatorShown(false);
    }
    m_model->clear();
}

int TreeGrid::rowCount() const
{
    return m_model->gridRowCount();
}

int TreeGrid::appendRow()
{
    return m_model->append(-1);
}

int TreeGrid::appendChild(int parentRow)
{
    // The new row stands behind its parent, so parentRow still names the same row afterwards.
    const int row = m_model->append(parentRow);
    // Rows come expanded: a row opens when it receives its first row. In a bulk update all rows open at its end.
    if (m_bulkDepth == 0 && m_model->directChildren(parentRow) == 1)
        expand(viewIndex(0, parentRow));
    return row;
}

// Adds several rows in one step when the parent's rows end the grid, and otherwise one at a time.
// Returns the grid row of the first new row; the others follow it directly, as they have no
// children yet.
int TreeGrid::appendChildren(int parentRow, int count, const CellFiller& fill)
{
    int first = m_model->appendLast(parentRow, count, fill);
    if (first < 0) {
        // Rows after the parent's: one by one, each renumbering those after it.
        std::vector<QVariant> cells(static_cast<size_t>(columnCount()));
        for (int i = 0; i < count; ++i) {
            const int row = m_model->append(parentRow);
            first = i == 0 ? row : first;
            // The list is reused for each row and must be emptied, or a column that fill leaves
            // alone would repeat the value of the row before.
            std::fill(cells.begin(), cells.end(), QVariant());
            fill(i, cells);
            for (int column = 0; column < columnCount(); ++column)
                m_model->setValue(column, row, cells[size_t(column)]);
        }
    }
    // Equal numbers mean that the parent had no rows before: 3 added and 3 present opens it, 3
    // added and 5 present leaves it as the user has it.
    if (m_bulkDepth == 0 && count > 0 && m_model->directChildren(parentRow) == count)
        expand(viewIndex(0, parentRow));
    return first;
}

// Counts all rows below this one at every depth, not just its direct children.
int TreeGrid::childCount(int row) const
{
    return m_model->descendants(row);
}

int TreeGrid::level(int row) const
{
    return m_model->level(row);
}

QString TreeGrid::cellText(int column, int row) const
{
    return m_model->text(column, row);
}

void TreeGrid::setCellText(int column, int row, const QString& text)
{
    m_model->setText(column, row, text);
}

bool TreeGrid::cellChecked(int column, int row) const
{
    return m_model->value(column, row).toBool();
}

// Sets the box without emitting checkToggled, which is kept for flips by mouse or keyboard.
void TreeGrid::setCellChecked(int column, int row, bool checked)
{
    m_model->setValue(column, row, checked);
}

void TreeGrid::setCellColor(int column, int row, const QColor& color)
{
    m_model->setColour(column, row, color);
}

void TreeGrid::setCellMark(int column, int row, const QIcon& mark)
{
    m_model->setMark(column, row, mark);
}

void TreeGrid::setCellToolTip(int column, int row, const QString& text)
{
    m_model->setToolTip(column, row, text);
}

QString TreeGrid::cellToolTip(int column, int row) const
{
    return m_model->toolTip(column, row);
}

// Makes the row current and keeps the focused column, so selecting from code does not move the
// focus sideways. While a reset is open there is no usable index, and the row is only remembered
// for endBulkUpdate.
void TreeGrid::selectRow(int row)
{
    (void)m_model->idOf(row); // a row that does not exist throws here, also in a bulk update
    if (m_model->resetPending()) {
        m_rowToSelect = row;
        return;
    }
    const QModelIndex current = currentIndex();
    setCurrentIndex(viewIndex(current.isValid() ? current.column() : 0, row));
}

// Gives the remembered row while a reset is open, so a caller reads back what it has just
// selected. Returns -1 when no row is selected.
int TreeGrid::selectedRow() const
{
    if (m_model->resetPending())
        return m_rowToSelect;
    return rowOf(currentIndex());
}

// For handlers of cellClicked: called there, it keeps the click from flipping the box, both for
// the mouse and for the space bar.
void TreeGrid::cancelPendingFlip()
{
    m_pendingFlip.reset();
}

QRect TreeGrid::cellRect(int column, int row) const
{
    return visualRect(viewIndex(column, row));
}

QRect TreeGrid::checkBoxRect(int column, int row) const
{
    return checkBoxRect(viewIndex(column, row));
}

// Goes from the grid row through the row's id and the model index to the proxy's index. A grid row
// that does not exist throws.
QModelIndex TreeGrid::viewIndex(int column, int row) const
{
    return m_proxy->mapFromSource(m_model->indexOfRow(row, column));
}

// The way back from viewIndex; an invalid index, such as the current one in an empty grid, gives
// -1.
int TreeGrid::rowOf(const QModelIndex& viewIndex) const
{
    return m_model->rowOf(m_proxy->mapToSource(viewIndex));
}

QRect TreeGrid::checkBoxRect(const QModelIndex& viewIndex) const
{
    if (!isCheckBox(viewIndex))
        return {};
    const QRect cell = visualRect(viewIndex);
    // A cell that is not laid out, for example under a collapsed row, has an empty rectangle and
    // therefore no box to hit.
    if (cell.isEmpty())
        return {};
    return checkIndicatorRect(this, cell, m_model->columns[size_t(viewIndex.column())].alignment);
}

bool TreeGrid::isCheckBox(const QModelIndex& viewIndex) const
{
    return viewIndex.isValid() && m_model->columns[size_t(viewIndex.column())].kind == GridColumnKind::CheckBox;
}

// The new state is stored before the signal goes out, so a handler that asks cellChecked gets the
// state after the flip.
void TreeGrid::flip(int column, int row)
{
    setCellChecked(column, row, !cellChecked(column, row));
    emit checkToggled(column, row);
}

void TreeGrid::sortByHeader(int column)
{
    if (column >= 0 && column < columnCount() && m_model->columns[size_t(column)].sortable) {
        // The first click on a column sorts ascending, the second descending, the third ascending
        // again; changing to another column starts ascending. A column that is not sortable leaves
        // the present sort as it is.
        m_sortOrder = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                  : Qt::AscendingOrder;
        m_sortColumn = column;
        m_proxy->sort(column, m_sortOrder);
    }
    // The header moves its indicator on every click; it shows the grid's sort, or none.
    header()->setSortIndicatorShown(m_sortColumn >= 0);
    if (m_sortColumn >= 0)
        header()->setSortIndicator(m_sortColumn, m_sortOrder);
}

// Reports a click on a cell and, if it hit a box, notes the flip for mouseReleaseEvent to carry
// out.
void TreeGrid::mousePressEvent(QMouseEvent* event)
{
    m_pendingFlip.reset();
    const QPoint pos = event->position().toPoint();
    // Cell and expansion state are taken before the base class handles the press, since opening or
    // closing a row there moves the rows below it.
    const QModelIndex index = indexAt(pos);
    // The view keeps the expansion state on column 0 of a row, so the clicked cell's own index
    // would not do.
    const QModelIndex rowIndex = index.siblingAtColumn(0);
    const bool wasExpanded = index.isValid() && isExpanded(rowIndex);
    QTreeView::mousePressEvent(event); // selects the row
    if (!index.isValid() || event->button() != Qt::LeftButton || isExpanded(rowIndex) != wasExpanded)
        return; // not a cell click, or a click on the sign that opens and closes the row
    const int row = rowOf(index);
    // Noted before cellClicked is emitted, so that a handler can still drop it with
    // cancelPendingFlip.
    if (isCheckBox(index) && checkBoxRect(index).contains(pos))
        m_pendingFlip = CellAddress{index.column(), row};
    emit cellClicked(index.column(), row);
}

void TreeGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and emptied in one step, so one press leads to at most one flip even if the base class
    // or a handler calls back into the grid.
    const std::optional<CellAddress> pending = std::exchange(m_pendingFlip, std::nullopt);
    QTreeView::mouseReleaseEvent(event);
    if (!pending || event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The box flips only if the button is released over the same box; dragging off it before the
    // release calls the flip off.
    if (index.isValid() && index.column() == pending->column && rowOf(index) == pending->row
        && checkBoxRect(index).contains(pos))
        flip(pending->column, pending->row);
}

// The first by column number that is not hidden, which may differ from the leftmost on screen if
// the user has moved columns. Returns -1 when there is none.
int TreeGrid::firstCheckBoxColumn() const
{
    for (int column = 0; column < columnCount(); ++column) {
        if (m_model->columns[size_t(column)].kind == GridColumnKind::CheckBox && !isColumnHidden(column))
            return column;
    }
    return -1;
}

// Enter counts as a double click, select-all as a click on the header of the first check-box
// column, and space as a click on a box. Keys that find nothing to act on go on to the tree view.
void TreeGrid::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && state() != EditingState
        && current.isValid()) {
        selectRow(rowOf(current));
        emit rowDoubleClicked();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        if (const int column = firstCheckBoxColumn(); column >= 0) {
            emit headerClicked(column);
            sortByHeader(column);
            event->accept();
            return;
        }
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && state() != EditingState
        && current.isValid()) {
        // The focused cell's box, or the row's first box when the focus stands in another cell; like a click on
        // the box: reported first, flipped unless the handler took care of it.
        const int column = isCheckBox(current) ? current.column() : firstCheckBoxColumn();
        if (column >= 0) {
            const int row = rowOf(current);
            m_pendingFlip = CellAddress{column, row};
            emit cellClicked(column, row);
            // There is no release event to wait for here, so the flip follows at once; an empty
            // m_pendingFlip means that the handler cancelled it.
            if (std::exchange(m_pendingFlip, std::nullopt))
                flip(column, row);
            event->accept();
            return;
        }
    }
    // The row is compared before and after, so the signal tells of a move to another row but not
    // of a move between columns or a key at the end of the grid.
    const int before = rowOf(current);
    QTreeView::keyPressEvent(event);
    const int after = rowOf(currentIndex());
    if (after >= 0 && after != before)
        emit keyboardRowChanged(after);
}

void TreeGrid::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    fitStretchColumns();
}

// The stretching columns share what the viewport has left after the other shown columns, each at least its own
// width; when nothing is left they keep their widths and the grid scrolls sideways.
void TreeGrid::fitStretchColumns()
{
    // Setting a width can bring a scroll bar in or out, which resizes the viewport and would lead
    // back in here through resizeEvent.
    if (m_fitting)
        return;
    int fixed = 0;
    QList<int> stretching;
    for (int column = 0; column < columnCount(); ++column) {
        if (isColumnHidden(column))
            continue;
        if (m_model->columns[size_t(column)].stretch)
            stretching.append(column);
        else
            fixed += columnWidth(column);
    }
    if (stretching.isEmpty())
        return;
    // A viewport of 500 with 200 taken by fixed columns leaves two stretching ones 150 each. If
    // one of them has a width of 180 it gets 180, and the total of 530 scrolls sideways. A
    // negative share also falls back to the column's own width.
    const int share = (viewport()->width() - fixed) / int(stretching.size());
    m_fitting = true;
    for (const int column : stretching)
        setColumnWidth(column, std::max(share, m_model->columns[size_t(column)].width));
    m_fitting = false;
}

void TreeGrid::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, option, index);
    // The focused row framed while the grid has the keyboard focus, whatever the style draws for focus.
    const QModelIndex current = currentIndex();
    // Row and parent are both compared, because row numbers start again under each parent.
    if (hasFocus() && current.isValid() && index.row() == current.row() && index.parent() == current.parent()) {
        painter->save();
        QPen frame(palette().color(QPalette::Active, QPalette::Highlight).darker(250));
        frame.setWidth(2);
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 pixel to each side of its line, so the rectangle is drawn 1 pixel
        // inside the row and the frame does not spill into its neighbours.
        painter->drawRect(QRect(option.rect.left() + 1, option.rect.top() + 1, viewport()->width() - 2,
                                option.rect.height() - 2));
        painter->restore();
    }
    if (!m_gridLines)
        return;
    painter->save();
    // The style returns the colour as an int, which is turned back into its unsigned ARGB form.
    painter->setPen(QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))));
    const QRect row = option.rect;
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    const QHeaderView* columns = header();
    for (int column = 0; column < columns->count(); ++column) {
        if (columns->isSectionHidden(column))
            continue;
        // The last pixel of the section: one that starts at 0 and is 100 wide gets its line at 99.
        // The position comes from the header, so scrolled and moved columns are taken into
        // account.
        const int x = columns->sectionViewportPosition(column) + columns->sectionSize(column) - 1;
        painter->drawLine(x, row.top(), x, row.bottom());
    }
    painter->restore();
}

void TreeGrid::beginBulkUpdate()
{
    // Bulk updates may be nested; only the outermost one stops the painting and defers the
    // signals.
    if (m_bulkDepth++ > 0)
        return;
    setUpdatesEnabled(false);
    m_model->beginDeferring();
}

void TreeGrid::endBulkUpdate()
{
    if (--m_bulkDepth > 0)
        return;
    // Must come before the rest: expandAll needs the finished model, and selectRow would only
    // remember the row again while the reset is pending.
    if (m_model->endDeferring()) {
        // The view was reset: every row opens, and the row chosen meanwhile becomes the selected one.
        expandAll();
        // The remembered row is given up before it is selected, so it cannot carry over into a
        // later bulk update. The range check keeps selectRow from throwing.
        if (const int row = std::exchange(m_rowToSelect, -1); row >= 0 && row < rowCount())
            selectRow(row);
    }
    // Painting resumes only after rows are open and selected, so the user sees just the final
    // state.
    setUpdatesEnabled(true);
    // Needed also when no rows changed, because the cell changes made meanwhile were not announced
    // to the view.
    viewport()->update();
}

// Ties a bulk update to a scope. The grid is held by reference and must outlive this object.
TreeGrid::BulkUpdate::BulkUpdate(TreeGrid& grid)
    : m_grid(grid)
{
    m_grid.beginBulkUpdate();
}

TreeGrid::BulkUpdate::~BulkUpdate()
{
    // Runs on every way out of the scope, an exception included, so begin and end stay paired and
    // the grid does not remain frozen.
    m_grid.endBulkUpdate();
}

} // namespace vantor
