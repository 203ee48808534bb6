// The main window offscreen, on two screens (1366×768 and 1920×1080 beside it): names, caption, size and place
// (remembered in ps.ini, fitted to the screens present), page switching with the log panel, the log pane, the tray
// menu, the memory check, the error hook, and closing (also during a run).
#include "TestSupport.h"

#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/Settings.h"
#include "shell/TreeGrid.h"
#include "shell/VantorApplication.h"
#include "shell/Version.h"
#include "catalogue/DraftCatalogue.h"
#include "projects/ProjectLists.h"
#include "transfer/SyncRuns.h"
#include "transfer/TransferRun.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace vantor;

namespace {

// The screens of this test (see main): a laptop's and a desktop's, side by side.
const QRect kLaptop(0, 0, 1366, 768);
const QRect kDesktop(1366, 0, 1920, 1080);

bool testScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.size() == 2 && QGuiApplication::primaryScreen()->availableGeometry() == kLaptop
           && (screens[0]->availableGeometry() == kDesktop || screens[1]->availableGeometry() == kDesktop);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    QList<int> m_exits;
    int m_boxes = 0;
    QStringList m_boxTexts;
    QList<QMessageBox::StandardButton> m_answers; // for questions, in order; Ok when none is left

    QStringList paneLines() const
    {
        QStringList lines;
        for (int i = 0; i < m_window->log_listbox->count(); ++i)
            lines << m_window->log_listbox->item(i)->text();
        return lines;
    }

private slots:
    void init()
    {
        Locations::setDataDirForTesting(m_dir.path());
        MainWindow::setProcessExitForTesting([this](int code) { m_exits << code; });
        m_boxes = 0;
        m_exits.clear();
        m_boxTexts.clear();
        m_answers.clear();
        MessageBoxes::setHandlerForTesting([this](const MessageRequest& request) {
            ++m_boxes;
            m_boxTexts << request.text;
            return m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
        });
        // Each test starts as a first start: no place remembered.
        Settings::setWindowGeometry(QString());
        m_window = std::make_unique<MainWindow>(nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void namedControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        const char* const rows[][2] = {
            {"bsSkinPageControl2", "QTabWidget"}, {"bsSkinPageControl9", "QTabWidget"},
            {"bsSkinPanel33", "QFrame"},          {"log_listbox", "QListWidget"},
            {"bsSkinStatusBar1", "QStatusBar"},   {"bsSkinStatusPanel1", "QLabel"},
            {"Image2", "QToolButton"},            {"PopupMenu1", "QMenu"},
            {"CoolTrayIcon1", "QSystemTrayIcon"}, {"Timer3", "QTimer"},
            {"MMSave1", "QTimer"},                {"bsSkinPageControl15", "QTabWidget"},
            {"bsSkinTabSheet57", "QWidget"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }

    void namedControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QObject* found = m_window->findChild<QObject*>(name);
        QVERIFY2(found, qPrintable(name));
        QVERIFY(found->inherits(className.toLatin1().constData()));
    }

    void layoutAndCaption()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantor") + GetProgramVersion());
        QVERIFY(m_window->windowFlags() & Qt::WindowMaximizeButtonHint);
        QTabWidget* main = m_window->bsSkinPageControl2;
        QCOMPARE(main->tabText(0), QStringLiteral("剪映工具"));
        QCOMPARE(main->tabText(1), QStringLiteral("我们的产品"));
        QCOMPARE(main->currentIndex(), 0);
        QTabWidget* inner = m_window->bsSkinPageControl9;
        const QStringList tabs = {QStringLiteral("开始"), QStringLiteral("剪映草稿管理"), QStringLiteral("同步..."),
                                  QStringLiteral("备份...")};
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(inner->tabText(i), tabs[i]);
        QCOMPARE(inner->currentWidget(), m_window->pageStart);
        QVERIFY(!m_window->bsSkinPanel33->isVisible());
        QCOMPARE(m_window->Timer3->interval(), 4000);
        QVERIFY(m_window->Timer3->isActive());
        QVERIFY(!m_window->MMSave1->isActive());
        // Qt's own buttons (message boxes, the folder chooser) speak Chinese too: the translations ship beside a
        // Windows program and come with Qt's packages on Linux.
        const QDialogButtonBox buttons(QDialogButtonBox::Ok);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    }

    // A sizeable window whose smallest size fits a 1366×768 work area with a task bar (40) and a caption bar, and
    // holds every page without squeezing it; a first start fills a small screen and stays moderate on a large one.
    void sizeFitsTheScreen()
    {
        const QSize minimum = MainWindow::minimumWindowSize();
        QCOMPARE(m_window->minimumSize(), minimum);
        QVERIFY(m_window->maximumSize().width() > 4000);
        QVERIFY(minimum.width() + 16 <= 1366 && minimum.height() + 40 + 40 <= 768);
        for (QWidget* page : {m_window->pageStart, m_window->pageDrafts, m_window->pageSync, m_window->pageBackup}) {
            m_window->bsSkinPageControl9->setCurrentWidget(page);
            const QSize needed = m_window->layout()->minimumSize();
            QVERIFY2(needed.width() <= minimum.width() && needed.height() <= minimum.height(),
                     qPrintable(QStringLiteral("%1: %2×%3").arg(page->objectName()).arg(needed.width()).arg(needed.height())));
        }
        if (!testScreens())
            QSKIP("needs the test's two screens (the offscreen platform with its configuration file)");
        QVERIFY(kLaptop.contains(m_window->geometry()));
        QVERIFY(m_window->width() >= 1300 && m_window->height() >= 700);

        // The log pane grows with the window, as the lists do.
        m_window->bsSkinPageControl9->setCurrentWidget(m_window->pageSync);
        const int logHeight = m_window->log_listbox->height();
        QWidget* grid = m_window->projectLists->NextGrid3;
        const QSize gridSize = grid->size();
        m_window->setGeometry(QRect(kDesktop.topLeft() + QPoint(20, 40), QSize(1880, 1000)));
        QTRY_VERIFY(m_window->log_listbox->height() > logHeight);
        QVERIFY(grid->width() > gridSize.width() + 400 && grid->height() > gridSize.height() + 150);
    }

    void placeWindow_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QRect>("placed");
        const QRect preferred(QPoint(0, 0), QSize(1440, 860));
        // No place, or one that is no place: the preferred size, as far as the laptop allows, centred on it.
        const QRect onLaptop(8, 32, 1350, 728);
        QTest::newRow("nothing remembered") << QString() << onLaptop;
        for (const char* bad : {"1,2,3", "a,b,c,d", "10,10,0,500", "10,10,800,-1", "1,2,3,4,5"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << onLaptop;
        QTest::newRow("on the laptop") << "100,80,1100,660" << QRect(100, 80, 1100, 660);
        QTest::newRow("on the desktop") << "1500,100,1700,900" << QRect(1500, 100, 1700, 900);
        QTest::newRow("too small") << "100,80,300,200" << QRect(100, 80, 1024, 640);
        // From a larger screen where the laptop is now: as large as the laptop allows, moved onto it.
        QTest::newRow("larger than the laptop") << "0,0,1900,1000" << onLaptop;
        QTest::newRow("hanging off the laptop's edge") << "600,400,1100,660" << QRect(258, 100, 1100, 660);
        QTest::newRow("caption above the screen") << "200,-50,1100,660" << QRect(200, 32, 1100, 660);
        // From a screen that is gone: the size it had, centred on the primary screen.
        QTest::newRow("screen gone") << "5000,300,1100,700" << QRect(133, 46, 1100, 700);
        QTest::newRow("screen gone, larger") << "-3000,-2000,2500,1400" << onLaptop;
        // Mostly off the desktop's right edge, middle on no screen: onto the screen it overlaps.
        QTest::newRow("mostly off the right edge") << "3000,100,1100,700" << QRect(2178, 100, 1100, 700);
    }

    void placeWindow()
    {
        QFETCH(QString, saved);
        QFETCH(QRect, placed);
        QCOMPARE(MainWindow::placeWindow(saved, {kLaptop, kDesktop}, kLaptop, MainWindow::preferredWindowSize(),
                                         MainWindow::minimumWindowSize()),
                 placed);
    }

    // Closing remembers the window's place in ps.ini, and the next window comes back there; a place that the
    // screens present cannot show comes back on them.
    void closingRemembersThePlace()
    {
        if (!testScreens())
            QSKIP("needs the test's two screens (the offscreen platform with its configuration file)");
        const QRect place(1500, 100, 1200, 800);
        m_window->setGeometry(place);
        QTRY_COMPARE(m_window->geometry(), place);
        QAction* exit = m_window->PopupMenu1->findChild<QAction*>(QStringLiteral("Exit1"));
        exit->trigger();
        QCOMPARE(m_exits, QList<int>{0});
        QCOMPARE(Settings::windowGeometry(), QStringLiteral("1500,100,1200,800"));
        m_window = std::make_unique<MainWindow>(nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->geometry(), place);

        // Maximised: the place it comes back to when restored.
        m_window->showMaximized();
        QTRY_VERIFY(m_window->isMaximized());
        m_window->close();
        QCOMPARE(Settings::windowGeometry(), QStringLiteral("1500,100,1200,800"));

        Settings::setWindowGeometry(QStringLiteral("4000,2000,2400,1300"));
        m_window = std::make_unique<MainWindow>(nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(kLaptop.contains(m_window->geometry()) || kDesktop.contains(m_window->geometry()));
    }

    // Closing during a run asks whether to stop and quit; No keeps the window and the run, Yes stops the run
    // (through the pages' stoppers) and then ends the process.
    void closingDuringARunAsksToQuit()
    {
        std::atomic<bool> release{false};
        TransferRun run;
        QVERIFY(run.start([&release](RunContext&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return RunResult{};
        }));
        int stopped = 0;
        m_window->addRunStopper([&] {
            ++stopped;
            release = true;
            run.wait();
        });
        m_answers = {QMessageBox::No};
        m_window->close();
        QCOMPARE(m_boxTexts, QStringList{SyncRuns::quitQuestion()});
        QVERIFY(m_boxTexts.first().contains(QStringLiteral("退出")));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_exits.isEmpty());
        QCOMPARE(stopped, 0);

        m_answers = {QMessageBox::Yes};
        m_window->close();
        QCOMPARE(m_boxTexts.size(), 2);
        QCOMPARE(stopped, 1);
        QCOMPARE(m_exits, QList<int>{0});
        QTRY_VERIFY(!TransferRun::anyActive());
    }

    // Entering a working page with the focus in the pages (from the start button) puts the focus on its list.
    void focusFollowsIntoTheList()
    {
        m_window->activateWindow();
        QTRY_VERIFY(m_window->Image2->hasFocus());
        QTest::keyClick(m_window->Image2, Qt::Key_Space);
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageDrafts);
        QTRY_VERIFY(m_window->draftCatalogue->NextGrid1->hasFocus());
        QTest::keyClick(m_window->draftCatalogue->NextGrid1, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(m_window->bsSkinPageControl9->currentWidget(), m_window->pageSync);
        QTRY_VERIFY(m_window->projectLists->NextGrid3->hasFocus());
    }

    void pageSwitchingRunsEntryActionsAndKeepsTheLog()
    {
        QSignalSpy sync(m_window.get(), &MainWindow::syncPageEntered);
        QSignalSpy backup(m_window.get(), &MainWindow::backupPageEntered);
        QSignalSpy drafts(m_window.get(), &MainWindow::draftsPageEntered);
        QTabWidget* inner = m_window->bsSkinPageControl9;
        m_window->logmsg(QStringLiteral("kept"));

        inner->setCurrentWidget(m_window->pageSync);
        QVERIFY(m_window->bsSkinPanel33->isVisible());
        inner->setCurrentWidget(m_window->pageStart);
        QVERIFY(!m_window->bsSkinPanel33->isVisible());
        inner->setCurrentWidget(m_window->pageSync);
        inner->setCurrentWidget(m_window->pageBackup);
        QCOMPARE(sync.size(), 2);
        QCOMPARE(backup.size(), 1);
        QCOMPARE(drafts.size(), 0);
        QCOMPARE(m_window->log_listbox->count(), 1);

        inner->setCurrentWidget(m_window->pageStart);
        QTest::mouseClick(m_window->Image2, Qt::LeftButton);
        QCOMPARE(inner->currentWidget(), m_window->pageDrafts);
        QVERIFY(m_window->bsSkinPanel33->isVisible());
        QCOMPARE(drafts.size(), 1);
    }

    void logPaneNewestFirst()
    {
        m_window->logmsg(QStringLiteral("first"));
        m_window->logmsg(QStringLiteral("second"));
        const QStringList lines = paneLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("  second")));
        QVERIFY(lines[1].endsWith(QStringLiteral("  first")));
        const QByteArray file = vantor::test::readFile(
            m_dir.filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log")));
        QVERIFY(file.indexOf("  first") < file.indexOf("  second"));

        // A daily file that cannot be written (here a folder of its name): the lines still reach the pane, the
        // caller goes on, and the crash log gets the first failure only.
        const QString daily = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
        QDir blocked(m_dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocked.mkpath(daily));
        Locations::setDataDirForTesting(blocked.path());
        m_window->logmsg(QStringLiteral("third"));
        m_window->logmsg(QStringLiteral("fourth"));
        QVERIFY(paneLines().at(1).endsWith(QStringLiteral("  third")));
        QVERIFY(paneLines().at(0).endsWith(QStringLiteral("  fourth")));
        QList<QByteArray> crashes = vantor::test::unixLines(vantor::test::readFile(Locations::crashLogPath())).split('\n');
        crashes.removeAll(QByteArray());
        QCOMPARE(crashes.size(), 1);
        QVERIFY2(crashes[0].contains(daily.toUtf8()), crashes[0].constData());
    }

    void errorEscapingAHandlerGoesToTheCrashLog()
    {
        auto* button = new QPushButton(QStringLiteral("fails"), m_window->pageStart);
        button->show();
        connect(button, &QPushButton::clicked, this, [] { throw std::runtime_error("disk on fire"); });
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        const QList<QByteArray> lines = vantor::test::unixLines(vantor::test::readFile(Locations::crashLogPath())).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(" An Error Has occurred :disk on fire"));
        QCOMPARE(m_boxes, 0);
        // The program goes on.
        m_window->logmsg(QStringLiteral("still alive"));
        QVERIFY(m_window->isVisible());
    }

    void trayMenuHideAndShow()
    {
        const QList<QAction*> actions = m_window->PopupMenu1->actions();
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QStringLiteral("显示剪映辅助工具"));
        QCOMPARE(actions[1]->text(), QStringLiteral("隐藏剪映辅助工具"));
        QVERIFY(actions[2]->isSeparator());
        QCOMPARE(actions[3]->text(), QStringLiteral("退出程序"));
        QCOMPARE(m_window->PopupMenu1->defaultAction(), actions[0]);

        const QSize size = m_window->size();
        actions[1]->trigger();
        QVERIFY(!m_window->isVisible());
        actions[0]->trigger();
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());
        QCOMPARE(m_window->size(), size);
        QVERIFY(m_exits.isEmpty());
        actions[3]->trigger();
        QCOMPARE(m_exits, QList<int>{0});
    }

    void memoryCheckStartsTheTrimmer()
    {
        quint64 workingSet = 0;
        QVERIFY(MainWindow::GetWindowWorkingSet(&workingSet));
        QVERIFY(workingSet > 1500 * 1000);
        m_window->Timer3Timer();
        QVERIFY(m_window->MMSave1->isActive());
        QVERIFY(m_window->Timer3->isActive());
        m_window->MMSave1Timer();
        m_window->Timer3Timer();
        QVERIFY(m_window->MMSave1->isActive());
    }
};

int main(int argc, char** argv)
{
    // Two screens side by side, the laptop's the primary one (the platform takes them in the order of their names),
    // unless the platform was named on the command line.
    QTemporaryDir config;
    const QString screens = config.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens": [
            {"name": "b-desktop", "x": 1366, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
            {"name": "a-laptop", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96, "dpr": 1}]})");
        file.close();
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
            qputenv("QT_QPA_PLATFORM", (QStringLiteral("offscreen:configfile=") + screens).toLocal8Bit());
    }
    VantorApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
