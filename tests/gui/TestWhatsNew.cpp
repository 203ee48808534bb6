// The what's-new window through start-up: shown beside the main window when due, its pages and buttons, and a
// ps.ini that cannot be written.
#include "TestSupport.h"

#include "notices/WhatsNewWindow.h"
#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/Settings.h"
#include "shell/StartUp.h"
#include "shell/VantorApplication.h"
#include "shell/Version.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

using namespace vantor;

class TestWhatsNew : public test::DataDirTestCase
{
    Q_OBJECT

private:
    // A start of the program on two SQLite databases in the data folder.
    std::unique_ptr<StartUp> start()
    {
        // Writes DBSetting.dat and DBSetting2.dat, pointing to DBSetting.db and DBSetting2.db. A
        // failed write or a failed run gives a null pointer, so callers must check the result
        // before using it.
        for (const char* name : {"DBSetting", "DBSetting2"}) {
            const QByteArray file = "[ConnectionString]\nConnString=Provider=SQLite;Data Source=" + QByteArray(name)
                                    + ".db\n";
            if (!test::writeFile(m_dir->filePath(QLatin1String(name) + QLatin1String(".dat")), file))
                return nullptr;
        }
        auto startUp = std::make_unique<StartUp>();
        if (!startUp->run())
            return nullptr;
        return startUp;
    }

    // The stored choice: "1" shows the notice again at the next start, "0" keeps it away while the
    // version stays the same.
    static QString beginbz() { return ReadIniFile(QStringLiteral("oemreg"), QStringLiteral("beginbz"), QString()); }

private slots:
    // The tour names only buttons that the window shows: every “…” of its captions that is the text of a button of
    // the main window is a button that can be seen on its page.
    void theTourNamesOnlyShownButtons()
    {
        auto startUp = start();
        QVERIFY(startUp);
        MainWindow* window = startUp->mainWindow();
        WhatsNewWindow* notice = startUp->whatsNewWindow();
        QVERIFY(window && notice);
        QStringList named;
        const QRegularExpression quoted(QStringLiteral("“([^”]+)”"));
        for (QLabel* caption : notice->findChildren<QLabel*>()) {
            for (const QRegularExpressionMatch& match : quoted.globalMatch(caption->text()))
                named << match.captured(1);
        }
        QVERIFY(named.contains(QStringLiteral("创建批量同步项目")));
        QStringList hidden;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (!named.contains(button->text()))
                continue;
            // Its page shown first: a button on another page is hidden only with its page.
            for (QWidget* page : {window->pageStart, window->pageDrafts, window->pageSync, window->pageBackup}) {
                if (page->isAncestorOf(button))
                    window->bsSkinPageControl9->setCurrentWidget(page);
            }
            if (!button->isVisibleTo(window))
                hidden << button->objectName() + QStringLiteral(" “") + button->text() + QStringLiteral("”");
        }
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
    }

    void firstStartShowsTheNoticeBesideTheMainWindow()
    {
        auto startUp = start();
        QVERIFY(startUp);
        WhatsNewWindow* notice = startUp->whatsNewWindow();
        QVERIFY(notice);
        QCOMPARE(notice->objectName(), QStringLiteral("frm_flash"));
        QCOMPARE(notice->windowTitle(), QStringLiteral("升级提示"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->size(), QSize(694, 431));
        // Non-modal: nothing blocks the main window.
        QVERIFY(!notice->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!QApplication::modalWindow());
        QVERIFY(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!notice->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(startUp->mainWindow()->isVisible());

        QVERIFY(notice->bsSkinButton17->isVisible());
        QVERIFY(notice->bsSkinButton16->isVisible());
        QVERIFY(!notice->bsSkinButton1->isVisible());
        QCOMPARE(notice->bsSkinButton17->text(), QStringLiteral("我知道了，下回还要看"));
        QCOMPARE(notice->bsSkinButton16->text(), QStringLiteral("下回不看了，有新消息再提醒我"));

        QStringList captions;
        for (int i = 0; i < notice->pageControl->count(); ++i)
            captions << notice->pageControl->tabText(i);
        QCOMPARE(captions,
                 QStringList({QStringLiteral("升级明细"), QStringLiteral("备注"), QStringLiteral("1"),
                              QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                              QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}));
        QCOMPARE(notice->pageControl->currentIndex(), 0);

        const QStringList lines = notice->releaseNotes->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("升级") + GetProgramVersion());
        QVERIFY(notice->releaseNotes->isReadOnly());
        for (int i = 1; i < lines.size(); ++i) {
            QVERIFY2(lines[i].startsWith(QString::number(i) + QStringLiteral("、")), qPrintable(lines[i]));
            QVERIFY2(lines[i].endsWith(QStringLiteral("；")), qPrintable(lines[i]));
        }
        QCOMPARE(Settings::noticeVersion(), GetProgramVersion());
        QCOMPARE(beginbz(), QStringLiteral("1"));
    }

    // The notes of this version tell of the runs (none is promised for later any more), and reach a user who turned
    // the notice off on the version before.
    void notesReachThoseWhoTurnedTheNoticeOff()
    {
        // Must be in place before start() reads it. The 0 alone would keep the notice away; the
        // older version next to it outweighs that.
        QVERIFY(test::writeFile(Settings::path(), "[oemreg]\nbeginbz=0\nversion=1.0.2.0\n"));
        auto startUp = start();
        QVERIFY(startUp);
        QVERIFY(startUp->whatsNewWindow()->isVisible());
        const QString notes = startUp->whatsNewWindow()->releaseNotes->toPlainText();
        // The topics are narrow strings so that each can serve as the failure message too;
        // fromUtf8() turns them into text for the search.
        for (const char* topic : {"批量同步", "反向同步", "删除同步后数据", "备份", "还原", "删除备份", "移动草稿",
                                  "vantor-cli", "同名", "草稿本身", "核对"})
            QVERIFY2(notes.contains(QString::fromUtf8(topic)), topic);
        QVERIFY(!notes.contains(QStringLiteral("以后的版本")));
    }

    void buttonsDecideTheNextStart()
    {
        {
            // The inner blocks end one StartUp before the next begins, while the settings file
            // stays and carries the choice over.
            auto startUp = start();
            QVERIFY(startUp && startUp->whatsNewWindow()->isVisible());
            // With the main window hidden in the tray, closing the notice must not end the process (which the
            // application only does inside its event loop).
            startUp->mainWindow()->hide();
            QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
            QPushButton* button = startUp->whatsNewWindow()->bsSkinButton17;
            // Queued, so the click happens only once exec() is running. The second timer ends the
            // loop after 100 ms, which leaves time for a lastWindowClosed signal to show up.
            QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
            QCOMPARE(lastClosed.size(), 0);
            QVERIFY(!startUp->whatsNewWindow()->isVisible());
            QCOMPARE(beginbz(), QStringLiteral("1"));
        }
        {
            auto startUp = start();
            QVERIFY(startUp && startUp->whatsNewWindow()->isVisible());
            QTest::mouseClick(startUp->whatsNewWindow()->bsSkinButton16, Qt::LeftButton);
            QVERIFY(!startUp->whatsNewWindow()->isVisible());
            QCOMPARE(beginbz(), QStringLiteral("0"));
        }
        auto startUp = start();
        QVERIFY(startUp);
        // Now the stored version matches and `beginbz` is 0, so the notice stays hidden while the
        // main window comes up as usual.
        QVERIFY(!startUp->whatsNewWindow()->isVisible());
        QVERIFY(startUp->mainWindow()->isVisible());
    }

    // A ps.ini that cannot be written (here a folder of that name) goes to the crash log; the program goes on.
    void unwritableSettingsGoToTheCrashLog()
    {
        {
            auto startUp = start();
            QVERIFY(startUp && startUp->whatsNewWindow()->isVisible());
            QVERIFY(QFile::remove(Settings::path()));
            QVERIFY(QDir().mkpath(Settings::path()));
            QTest::mouseClick(startUp->whatsNewWindow()->bsSkinButton16, Qt::LeftButton);
            QVERIFY(startUp->whatsNewWindow()->isVisible());
        }
        auto startUp = start();
        QVERIFY(startUp);
        QVERIFY(startUp->mainWindow()->isVisible());
        QVERIFY(!startUp->whatsNewWindow()->isVisible());
        const QList<QByteArray> lines = test::unixLines(test::readFile(Locations::crashLogPath())).trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        for (const QByteArray& line : lines)
            QVERIFY2(line.endsWith(QByteArray("Unable to write to " + Settings::path().toUtf8())), line.constData());
    }
};

int main(int argc, char** argv)
{
    // Declared before the test object, so it also outlives it: locals are destroyed in reverse
    // order.
    VantorApplication app(argc, argv);
    TestWhatsNew test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestWhatsNew.moc"
