#pragma once

#include "store/Sql.h"

#include <QDate>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vantor {

class MainWindow;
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

    enum class DraftOrder { Modified, Created };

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

    Dataset DataSetQry06;

signals:
    // A click on the backup or sync picture of a draft row.
    void backupIconClicked(int row);
    void syncIconClicked(int row);

public slots:
    // The entry action of the drafts tab: imports and lists the drafts the first time it succeeds.
    void pageEntered();
    // Imports the editor's draft index into draft_info. Logs what the import reports; throws std::runtime_error when
    // the list did not change (no index, unreadable index, no drafts, database error).
    void Button3Click();
    void bsSkinButton17Click();
    void bsSkinButton27Click();
    void bsSkinButton28Click();
    // Rebuilds NextGrid1 from draft_info. Throws std::runtime_error when draft_info cannot be read; the grid then
    // keeps what it showed.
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

private:
    void buildGrid();
    // The name, folder and cover of a row in the details pane.
    void showDetails(int row);
    Connection& store() const;

    MainWindow& m_window;
};

} // namespace vantor
