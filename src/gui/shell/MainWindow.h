#pragma once

#include <QMainWindow>

#include <atomic>
#include <functional>
#include <vector>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;
class QPixmap;
class QRect;
class QSize;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;

namespace vantor {

class BackupPage;
class Connection;
class DraftCatalogue;
class Logger;
class ProjectCreation;
class ProjectLists;
class SupportNotices;
class SyncPage;

// The main window: the tools page with its inner pages and log panel, the products page, the status bar, the tray
// icon and menu, the memory check. Lives for the whole process; closing it ends the process.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `store` is the first database connection; it outlives the window.
    explicit MainWindow(Connection* store, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Appends one line to the log pane (newest first) and to the daily log file. Never throws, so the calling handler
    // always goes on: the line reaches the pane even when the daily file cannot be written (full disk, quota, a file
    // locked by another program). The first such failure goes to the crash log; later ones are passed over, as the
    // window lives as long as the process.
    void logmsg(const QString& message);

    // --- runs: one at a time in the whole process (TransferRun) -------------------------------------------------
    // While a run is active: one box "有任务正在运行，请等待完成或先中断。" and true, and the calling handler starts
    // nothing. False, without a box, when no run is active.
    bool refuseWhileRunning();
    // The stop question "是否中断处理？" (caption "提示", Yes the default), or the question given; true for Yes. Runs
    // wait at their next file while it is open (stopQuestionOpened); on Yes, `onYes` asks them to stop before they
    // are let go on (stopQuestionClosed). A run that ends while it is open holds its closing steps back until then.
    bool askStopQuestion(const std::function<void()>& onYes = {}, const QString& question = {});
    bool stopQuestionOpen() const { return m_stopQuestions > 0; }
    // Registers a page's routine that stops its run (when it has one going) and waits for the end. Closing the window
    // or the tray's exit during a run asks whether to stop and quit (SyncRuns::quitQuestion) and, on Yes, calls
    // every registered routine before the process ends.
    void addRunStopper(std::function<void()> stopAndWait);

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

    // --- size and place ------------------------------------------------------------------------------------------
    // The smallest window: it fits the work area of a 1366×768 screen with a task bar and a caption bar.
    static QSize minimumWindowSize();
    // The size of a first start, before any size was remembered (smaller screens get less, see placeWindow).
    static QSize preferredWindowSize();
    // Where the window goes, as its inner rectangle (without the caption bar and frame): `saved` ("left,top,width,
    // height" from ps.ini) when it is well formed and its middle lies on one of `screens` (their available areas),
    // made to fit that screen; otherwise `preferred` centred on `primary`. Fitting keeps the size at least
    // `minimum` and no larger than the screen leaves after the frame, and moves the window so that it lies on
    // the screen with its caption bar reachable.
    static QRect placeWindow(const QString& saved, const QList<QRect>& screens, const QRect& primary,
                             const QSize& preferred, const QSize& minimum);
    // The window's normal (not maximised, not minimised) inner rectangle as ps.ini keeps it.
    QString geometryText() const;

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
    SyncPage* syncPage = nullptr;
    BackupPage* backupPage = nullptr;
    SupportNotices* supportNotices = nullptr;
    QWidget* bsSkinTabSheet57 = nullptr;
    QToolButton* Image2 = nullptr;
    // The working pages above, the log panel below; the user moves the border between them.
    QSplitter* pagesAndLog = nullptr;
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
    // The stop question opens, and has been answered.
    void stopQuestionOpened();
    void stopQuestionClosed();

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
    void restoreWindowPlace();
    void saveWindowPlace();

    Connection* m_store = nullptr;
    Logger* m_logger = nullptr;
    bool m_trimming = false;
    std::atomic<bool> m_logFailureReported{false};
    int m_stopQuestions = 0;
    std::vector<std::function<void()>> m_runStoppers;
};

} // namespace vantor
