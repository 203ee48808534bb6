#pragma once

#include <QMainWindow>

#include <functional>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QPixmap;
class QSize;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;

namespace vantor {

class Connection;
class DraftCatalogue;
class Logger;
class ProjectCreation;
class ProjectLists;
class SupportNotices;

// The main window: the tools page with its inner pages and log panel, the products page, the status bar, the tray
// icon and menu, the memory check. Lives for the whole process; closing it ends the process.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `store` is the first database connection; it outlives the window.
    explicit MainWindow(Connection* store, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends one line to the log pane (newest first) and to the daily log file. Throws std::runtime_error when the
    // daily file cannot be written, after the line has reached the pane; the error then ends the calling handler
    // and goes to the crash log.
    void logmsg(const QString& message);

    Connection* store() const { return m_store; }
    Logger* logger() const { return m_logger; }

    // What closing the window calls to end the process; tests replace it.
    using ProcessExit = std::function<void(int exitCode)>;
    static void setProcessExitForTesting(ProcessExit exit);

    // The resident size of this process in bytes; false only when the window does not exist (it always does for
    // the running program). Counters that cannot be read give 0.
    static bool GetWindowWorkingSet(quint64* workingSet);

    // A picture of the resources (":/vantor/<name>", SVG) rendered at `size` for the screen.
    static QPixmap svgPixmap(const char* name, const QSize& size);

    // The band above the pages: logo, title, then the help and contact buttons.
    QHBoxLayout* topBandLayout = nullptr;
    QTabWidget* bsSkinPageControl2 = nullptr;
    QTabWidget* bsSkinPageControl9 = nullptr;
    QTabWidget* bsSkinPageControl15 = nullptr;
    QWidget* pageStart = nullptr;
    QWidget* pageDrafts = nullptr;
    DraftCatalogue* draftCatalogue = nullptr;
    QWidget* pageSync = nullptr;
    QWidget* pageBackup = nullptr;
    ProjectLists* projectLists = nullptr;
    ProjectCreation* projectCreation = nullptr;
    SupportNotices* supportNotices = nullptr;
    QWidget* bsSkinTabSheet57 = nullptr;
    QToolButton* Image2 = nullptr;
    QFrame* bsSkinPanel33 = nullptr;
    QListWidget* log_listbox = nullptr;
    QStatusBar* bsSkinStatusBar1 = nullptr;
    QLabel* bsSkinStatusPanel1 = nullptr;
    QSystemTrayIcon* CoolTrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* MMSave1 = nullptr;

signals:
    // Entry actions of the working pages, emitted each time the page becomes active.
    void draftsPageEntered();
    void syncPageEntered();
    void backupPageEntered();

public slots:
    void bsSkinPageControl9Change(int index);
    void Image2Click();
    void ShowWindow1Click();
    void HideWindow1Click();
    void Exit1Click();
    void Timer3Timer();
    void MMSave1Timer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void buildToolsPage(QWidget* page);
    void buildProductsPage(QWidget* page);
    void buildTray();

    Connection* m_store = nullptr;
    Logger* m_logger = nullptr;
    bool m_trimming = false;
};

} // namespace vantor
