// The start-up order: both connections or one message box and no window; the dialog when a file has no string.
#include "TestSupport.h"

#include "shell/Locations.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/StartUp.h"
#include "shell/VantorApplication.h"
#include "shell/Version.h"
#include "store/Connection.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>

using namespace vantor;

namespace {
// Builds the bytes of a settings file in UTF-8. An empty argument still writes the line
// "ConnString=", so the key is there without a value, which start-up must treat differently from a
// file that does not exist.
QByteArray configFile(const QString& connectionString)
{
    return "[ConnectionString]\nConnString=" + connectionString.toUtf8() + "\n";
}
} // namespace

// Each test puts the two settings files in place, or leaves them out, before it makes a StartUp,
// and then checks what run() left behind: its result, the recorded boxes, the windows and the
// files.
class TestStartUp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempDataDir> m_dir;
    // Filled by the handler that init() installs, in the order the boxes were asked for; emptied
    // before each row, so its size is the number of boxes of that row alone.
    QList<MessageRequest> m_boxes;

    QString file(const QString& name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = std::make_unique<test::TempDataDir>();
        m_boxes.clear();
        // A real modal box would wait for a click that never comes. The handler keeps the request
        // and answers Ok at once; it may hold `this` because the test object in main() outlives
        // each run.
        MessageBoxes::setHandlerForTesting([this](const MessageRequest& request) {
            m_boxes << request;
            return QMessageBox::Ok;
        });
    }

    void failingConnectionShowsOneMessageAndNoWindow_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        const QByteArray good = configFile(QStringLiteral("Provider=SQLite;Data Source=ok.db"));
        // SQLite creates a missing database file but not its missing directories, so none/x/y.db
        // cannot be opened.
        QTest::newRow("first cannot open") << configFile(QStringLiteral("Provider=SQLite;Data Source=none/x/y.db"))
                                           << good;
        // Here the first connection could open and the second names an unknown provider, so the
        // row shows that half a success counts as a failure.
        QTest::newRow("second cannot open") << good << configFile(QStringLiteral("Provider=Nope;Data Source=z"));
        // The key without a value leads to the failure box, not to the dialog that an absent file
        // brings up.
        QTest::newRow("string present but empty") << configFile(QString()) << good;
    }

    void failingConnectionShowsOneMessageAndNoWindow()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QVERIFY(test::writeFile(file(QStringLiteral("DBSetting.dat")), first));
        QVERIFY(test::writeFile(file(QStringLiteral("DBSetting2.dat")), second));
        {
            // The block destroys the StartUp before boxes and windows are counted, so whatever its
            // destructor does is counted too.
            StartUp startUp;
            QVERIFY(!startUp.run());
            QVERIFY(!startUp.mainWindow());
            QVERIFY(!startUp.firstConnection());
        }
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].caption, QStringLiteral("提示"));
        QCOMPARE(m_boxes[0].text,
                 QStringLiteral("尝试连接数据库失败！\r\n请检查数据库配置是否正确,\r\n或服务器是否已经运行！"));
        QCOMPARE(m_boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // A null mainWindow() only says that StartUp holds no window; this loop would also find
        // one that was created and left behind.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<MainWindow*>(widget));
        // The stored strings stay as they were.
        QCOMPARE(test::readFile(file(QStringLiteral("DBSetting.dat"))), first);
        // The failure is recorded in the exception log.
        QVERIFY(test::readFile(Locations::exceptionLogPath()).contains("~~Exception~~TestDNS~~"));
    }

    void absentFileAsksForAStringAndCancelEndsStartUp()
    {
        QVERIFY(!QFile::exists(file(QStringLiteral("DBSetting.dat"))));
        QString caption;
        // The dialog runs its own event loop inside run(), so the timer is armed beforehand and
        // fires within that loop. The dialog is known here only as a QWidget, hence the call of
        // its reject slot by name.
        QTimer::singleShot(100, this, [&caption] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            caption = dialog->windowTitle();
            QMetaObject::invokeMethod(dialog, "reject");
        });
        StartUp startUp;
        QVERIFY(!startUp.run());
        // The caption is set only in the timer's lambda, so a match also proves that a modal
        // dialog was up.
        QCOMPARE(caption, QStringLiteral("数据库配置"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(!QFile::exists(file(QStringLiteral("DBSetting.dat"))));
    }

    void bothConnectionsOpenAndTheWindowShows_data() { test::addEngineRows(); }

    void bothConnectionsOpenAndTheWindowShows()
    {
        QFETCH(QString, engine);
        const QString connString = engine == QLatin1String("sqlite") ? QStringLiteral("Provider=SQLite;Data Source=vantor.db")
                                                                   : test::postgresConnectionString();
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        QVERIFY(test::writeFile(file(QStringLiteral("DBSetting.dat")), configFile(connString)));
        // The second database is SQLite in both rows, under a file name of its own; only the first
        // one changes with the engine.
        QVERIFY(test::writeFile(file(QStringLiteral("DBSetting2.dat")),
                                configFile(QStringLiteral("Provider=SQLite;Data Source=vantor2.db"))));
        // In the sqlite row the first pass starts without a database file and the second finds the
        // one the first pass made. Both must start without a message.
        for (int start = 0; start < 2; ++start) {
            StartUp startUp;
            QVERIFY(startUp.run());
            QVERIFY(startUp.mainWindow()->isVisible());
            QCOMPARE(startUp.mainWindow()->windowTitle(), QStringLiteral("Vantor") + GetProgramVersion());
            const QStringList tables = startUp.firstConnection()->database().tables();
            QVERIFY(tables.contains(QStringLiteral("draft_info")));
            QVERIFY(tables.contains(QStringLiteral("tb_draft_info")));
        }
        QVERIFY(m_boxes.isEmpty());
        if (engine == QLatin1String("sqlite"))
            QVERIFY(QFile::exists(file(QStringLiteral("vantor.db"))));
    }
};

// Written out instead of QTEST_MAIN because the application object has to be a VantorApplication.
// It is declared before the test, so it is destroyed after it.
int main(int argc, char** argv)
{
    VantorApplication app(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestStartUp.moc"
