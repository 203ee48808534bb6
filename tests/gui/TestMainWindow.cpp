// The main window offscreen: names, caption, page switching with the log panel, the log pane, the tray menu,
// the memory check, the error hook and closing.
#include "TestSupport.h"

#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/VantorApplication.h"
#include "shell/Version.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

using namespace vantor;

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    QList<int> m_exits;
    int m_boxes = 0;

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
        MessageBoxes::setHandlerForTesting([this](const MessageRequest&) {
            ++m_boxes;
            return QMessageBox::Ok;
        });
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
        QVERIFY(found->inherits(className.toLatin1()));
    }

    void layoutAndCaption()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantor") + GetProgramVersion());
        QCOMPARE(m_window->size(), QSize(899, 752));
        QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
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

        actions[1]->trigger();
        QVERIFY(!m_window->isVisible());
        actions[0]->trigger();
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->isMinimized());
        QCOMPARE(m_window->size(), QSize(899, 752));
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
    VantorApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
