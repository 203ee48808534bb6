#pragma once

#include "catalogue/DraftListing.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vantor {

class MainWindow;
class StoreJob;
class TreeGrid;

// A draft as the drafts list shows it.
struct DraftEntry
{
    QString name;
    QString folder;
    bool operator==(const DraftEntry&) const = default;
};

// The content of the drafts tab: the drafts of draft_info in the tree grid NextGrid1, a year row for each year since
// 2021, under it a row for each month in which drafts were last modified, and under a month those drafts; beside the
// grid the details of the draft last clicked or reached with the arrow keys. A draft that already has a backup or
// sync project carries a mark before its name, with its projects as the tooltip. Check marks and in-place edits
// live only in the grid; a rebuild clears them.
//
// Entering the tab the first time and the two order buttons import the index and read the list on a worker thread
// (StoreJob), so that the window keeps painting and answering with a library of many thousands of drafts; the grid
// is rebuilt when both are done. Meanwhile the order buttons are disabled and the grid shows what it showed.
class DraftCatalogue : public QWidget
{
    Q_OBJECT

public:
    // The columns of NextGrid1.
    enum Column { ColCheck, ColBackup, ColSync, ColName, ColProgress, ColFolder, ColNumber };
    // Values of the icon columns: the backup and the sync picture of imlGrid; kNoImage on year and month rows.
    static constexpr int kBackupImage = 0;
    static constexpr int kSyncImage = 1;
    static constexpr int kNoImage = 3;
    static constexpr int kFirstYear = 2021;

    using DraftOrder = DraftListing::Order;

    DraftCatalogue(MainWindow& window, QWidget* parent);
    ~DraftCatalogue() override;

    // The draft rows whose box is checked, in grid order, with the folder as the grid shows it (edits included).
    QList<DraftEntry> checkedDrafts() const;
    // Whether a draft row carries the mark of a draft with a backup or sync project.
    bool isProtected(int row) const;
    // The mark before the name of such a draft.
    static QIcon protectedMark();

    // What the fill takes as today; tests fix it. An empty function restores the system clock.
    using Clock = std::function<QDate()>;
    static void setClockForTesting(Clock clock);
    // What opens a draft folder in the file browser; tests record the calls. An empty function restores the
    // desktop's open action.
    using FolderOpener = std::function<void(const QString& folder)>;
    static void setFolderOpenerForTesting(FolderOpener opener);

    int CatalogueLoadCount = 0;
    // Whether an import and listing started by the tab or an order button is still under way.
    bool isLoading() const;

    QPushButton* bsSkinButton17 = nullptr;
    QPushButton* bsSkinButton27 = nullptr;
    QPushButton* bsSkinButton28 = nullptr;
    TreeGrid* NextGrid1 = nullptr;
    QLabel* imgCover = nullptr;
    QLabel* bsSkinStdLabel61 = nullptr;
    QLabel* bsSkinStdLabel71 = nullptr;
    QProgressBar* ProgressBar6 = nullptr;
    // The button row above the grid, for the project buttons.
    QHBoxLayout* toolStrip = nullptr;

signals:
    // A click on the backup or sync picture of a draft row.
    void backupIconClicked(int row);
    void syncIconClicked(int row);
    // When a load on the worker starts (true) and ends (false): the project batches, which write the same store,
    // wait meanwhile.
    void loadingChanged(bool loading);

public slots:
    // The entry action of the drafts tab: imports and lists the drafts (on the worker) the first time it succeeds;
    // later entries refresh the marks of the drafts with projects.
    void pageEntered();
    // Imports the editor's draft index into draft_info, on the calling thread. Logs what the import reports; throws
    // std::runtime_error when the list did not change (no index, unreadable index, no drafts, database error).
    void Button3Click();
    // The list rebuilt from draft_info at once, on the calling thread, in modification order.
    void bsSkinButton17Click();
    // Import and rebuild in modification (27) or creation (28) order, on the worker; the order's log line follows
    // the rebuild. A click while a load is under way does nothing.
    void bsSkinButton27Click();
    void bsSkinButton28Click();
    // Rebuilds NextGrid1 from draft_info on the calling thread. Throws std::runtime_error when draft_info cannot be
    // read; the grid then keeps what it showed.
    void fillCatalogue(DraftOrder order);
    // Marks the drafts that have a backup or sync project now, and unmarks the others: after every fill, at each
    // entry to the tab, and after projects were made. A store that cannot be read leaves every draft unmarked.
    void refreshProtection();
    void NextGrid1CellClick(int column, int row);
    void NextGrid1HeaderClick(int column);
    void NextGrid1DblClick();
    void bsSkinStdLabel71DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // The end of a load on the worker: its log lines, then the rebuilt list (already shown when the rows were
    // handed over before they were written); an import or a list that failed throws std::runtime_error (to the
    // application's handler) and leaves the grid as it was (shown again from draft_info when the rows handed over
    // could not be written).
    void loadFinished(bool opened, const QString& error);

private:
    struct Load;
    // Starts the import and the listing on the worker; false when one is under way.
    bool startLoad(DraftOrder order, bool countsAsFirstLoad, const QString& doneLine);
    // Rebuilds NextGrid1 from a listing (fillGrid) and scrolls to its end, where the newest drafts are.
    void showListing(const DraftListing& listing);
    // Rebuilds NextGrid1 from a listing, then marks the drafts with projects.
    void fillGrid(const DraftListing& listing);
    // On the window's thread: the listing of the rows a load is about to write, shown while it writes them.
    void showHandedOver(const std::shared_ptr<Load>& load, const DraftListing& listing);
    // After a load whose rows could not be written: the list of draft_info (which the failed write left as it was)
    // in the order shown before, or an empty grid when none was shown or draft_info cannot be read.
    void restoreListing();
    void buildGrid();
    // The name, folder and cover of a row in the details pane.
    void showDetails(int row);
    Connection& store() const;

    MainWindow& m_window;
    StoreJob* m_load = nullptr;
    std::shared_ptr<Load> m_pending;
    // The order of the list NextGrid1 shows from draft_info; none before the first.
    std::optional<DraftOrder> m_shownOrder;
};

} // namespace vantor
