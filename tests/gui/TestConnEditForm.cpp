/*
 * Drives the connection-string dialog as a user would and checks what it shows and what it writes
 * back to a Connection. Tests that need the modal dialog go through runDialog, which starts a
 * timer, lets EditConnectionString block, and hands the open form to a callback that fills it in
 * and presses a button. Other tests construct a form or the builder dialog directly. File chooser,
 * builder, address opener and message boxes are replaced through static test hooks, which
 * cleanup() resets after each test. The data folder is redirected to a temporary one before any
 * test runs, and the data link paths in the tests derive from it.
 */
#include "shell/Locations.h"
#include "shell/MessageBoxes.h"
#include "store/ConnEditForm.h"
#include "store/Connection.h"
#include "store/ConnectionBuilderDialog.h"
#include "store/ConnectionString.h"
#include "store/EditConnectionString.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>

using namespace vantor;

namespace {

// Looks up a child widget by type and object name, at any depth. A missing name ends the whole
// program through qFatal, because callers use the returned reference at once; renaming a widget in
// a dialog therefore means renaming it here too. The dialog keeps ownership.
template <class W>
W& part(QWidget& dialog, const char* name)
{
    auto* widget = dialog.findChild<W*>(QLatin1String(name));
    if (!widget)
        qFatal("the dialog has no %s named %s", W::staticMetaObject.className(), name);
    return *widget;
}

// Accepts focus on the named widget or on anything inside it, since a compound widget such as a
// combo box can hold its focus in a child. It asks the dialog for its own focus widget, which does
// not depend on the window being active on the desktop.
bool hasFocusIn(QWidget& dialog, const char* name)
{
    QWidget& box = part<QWidget>(dialog, name);
    QWidget* focus = dialog.focusWidget();
    return focus && (focus == &box || box.isAncestorOf(focus));
}

// Runs EditConnectionString on `connection`. Once the dialog is up, `act` gets it and ends it by a button; a dialog
// that `act` left open is cancelled, so a failing check cannot hang the test.
bool runDialog(Connection& connection, const std::function<void(TConnEditForm&)>& act,
               const QString& caption = QStringLiteral("Connection"))
{
    // The timer has to run before EditConnectionString is called, because that call does not
    // return until the dialog closes; the timeout then fires inside the dialog's event loop.
    // Capturing by reference works because this frame outlives the dialog.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* form = qobject_cast<TConnEditForm*>(QApplication::activeModalWidget());
        // No form of this type is up yet, so the timer stays on and looks again 10 ms later.
        if (!form)
            return;
        // Stopped before `act` runs: a click in `act` may spin another event loop, and a further
        // timeout would then call `act` a second time on the same form.
        poll.stop();
        act(*form);
        if (form->isVisible())
            form->reject();
    });
    poll.start();
    return EditConnectionString(connection, caption);
}

} // namespace

// Qt Test runs the private slots in the order declared, calling a test once per row of its
// matching _data slot. initTestCase and cleanupTestCase run once around them all, cleanup after
// each test and each row.
class TestConnEditForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void presets_data();
    void presets();
    void okResult_data();
    void okResult();
    void maskedPasswordSurvivesEdit_data();
    void maskedPasswordSurvivesEdit();
    void listsDataLinkFiles();
    void browsePutsChosenFileIntoCombo();
    void buildPutsComposedStringIntoEdit();
    void builderRoundTrip_data();
    void builderRoundTrip();
    void helpOpensGuide();

private:
    // Deleted from disk with the test object, so it is still there when cleanupTestCase points
    // Locations away from it.
    QTemporaryDir m_dataDir;
    // The data link folder inside m_dataDir, set by initTestCase after the redirection.
    QString m_linkDir;
};

// Redirects the data folder first and asks for the data link folder second; the other way round,
// the fixtures would not land under the temporary folder. The _data slots run later, so they see
// the redirected path as well.
void TestConnEditForm::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    Locations::setDataDirForTesting(m_dataDir.path());
    m_linkDir = Locations::dataLinkDir();
    QVERIFY(QDir().mkpath(m_linkDir));
    // Only the .udl files are offered; a folder with that ending is not one.
    for (const char* name : {"b.udl", "a.udl", "notes.txt"}) {
        QFile file(QDir(m_linkDir).filePath(QLatin1String(name)));
        // Opening for writing is enough to create the file; the contents stay empty. b.udl is
        // created before a.udl, while listsDataLinkFiles expects a.udl first.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(m_linkDir).mkdir(QStringLiteral("folder.udl")));
    // Nothing in this test may start a browser.
    MessageBoxes::setAddressOpenerForTesting([](const QUrl&) { return true; });
}

// The hooks are static and the tests install lambdas that capture their locals by reference, so a
// hook left in place would refer to a finished stack frame. Qt Test calls this after a failed test
// too. The address opener goes back to the stub of initTestCase and not to an empty one, which
// keeps later tests from starting a browser.
void TestConnEditForm::cleanup()
{
    TConnEditForm::setFileChooserForTesting({});
    TConnEditForm::setBuilderForTesting({});
    MessageBoxes::setAddressOpenerForTesting([](const QUrl&) { return true; });
    MessageBoxes::setHandlerForTesting({});
}

void TestConnEditForm::cleanupTestCase()
{
    MessageBoxes::setAddressOpenerForTesting({});
    Locations::setDataDirForTesting(QString());
}

void TestConnEditForm::presets_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("stringChecked");
    QTest::addColumn<QString>("comboText");
    QTest::addColumn<QString>("editText");

    const QString linkDir = Locations::dataLinkDir();
    // With no string at all, the dialog starts on the connection string source with both fields
    // empty.
    QTest::newRow("empty") << QString() << true << QString() << QString();
    // A file directly in the data link folder is shown by its bare name, here a.udl, even though
    // the stored path is absolute and uses native separators.
    QTest::newRow("data link in the data link folder")
        << QStringLiteral("FILE NAME=%1").arg(QDir::toNativeSeparators(linkDir + QStringLiteral("/a.udl"))) << false
        << QStringLiteral("a.udl") << QString();
    // A b.udl also exists in the data link folder, so shortening this path to its file name would
    // point at a different file.
    QTest::newRow("data link elsewhere") << QStringLiteral("FILE NAME=/elsewhere/b.udl") << false
                                         << QStringLiteral("/elsewhere/b.udl") << QString();
    // The path starts with the data link folder but is not directly in it, so it is shown in full
    // and not as sub/c.udl.
    QTest::newRow("data link in a subfolder of it")
        << QStringLiteral("FILE NAME=%1/sub/c.udl").arg(linkDir) << false
        << QStringLiteral("%1/sub/c.udl").arg(linkDir) << QString();
    QTest::newRow("password masked")
        << QStringLiteral("Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=secret") << true << QString()
        << QStringLiteral("Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=******");
}

// The dialog shows the connection's string as described, and OK on an untouched dialog changes nothing.
void TestConnEditForm::presets()
{
    QFETCH(QString, initial);
    QFETCH(bool, stringChecked);
    QFETCH(QString, comboText);
    QFETCH(QString, editText);

    Connection connection(QStringLiteral("presets"));
    connection.setConnectionString(initial);
    // State is copied out in the callback and checked afterwards: a failing QCOMPARE inside the
    // lambda would return from the lambda alone, and the test would run on.
    struct
    {
        QString title, combo, edit;
        bool stringChecked = false, linkChecked = false, comboEnabled = false, browseEnabled = false,
             editEnabled = false, buildEnabled = false, focusOnSource = false;
    } seen;
    const bool changed = runDialog(connection, [&](TConnEditForm& form) {
        seen.title = form.windowTitle();
        seen.stringChecked = part<QRadioButton>(form, "UseConnectionString").isChecked();
        seen.linkChecked = part<QRadioButton>(form, "UseDataLinkFile").isChecked();
        seen.combo = part<QComboBox>(form, "DataLinkFile").currentText();
        seen.edit = part<QLineEdit>(form, "ConnectionString").text();
        seen.comboEnabled = part<QComboBox>(form, "DataLinkFile").isEnabled();
        seen.browseEnabled = part<QPushButton>(form, "Browse").isEnabled();
        seen.editEnabled = part<QLineEdit>(form, "ConnectionString").isEnabled();
        seen.buildEnabled = part<QPushButton>(form, "Build").isEnabled();
        // Focus is expected on the field of the selected source, so the user can type straight
        // away.
        seen.focusOnSource = hasFocusIn(form, stringChecked ? "ConnectionString" : "DataLinkFile");
        // Comes last, since this click ends the dialog whose state is read above.
        part<QPushButton>(form, "OKButton").click();
    });

    QCOMPARE(seen.title, QStringLiteral("Connection"));
    QCOMPARE(seen.stringChecked, stringChecked);
    QCOMPARE(seen.linkChecked, !stringChecked);
    QCOMPARE(seen.combo, comboText);
    QCOMPARE(seen.edit, editText);
    QVERIFY(!seen.edit.contains(QLatin1String("secret")));
    QCOMPARE(seen.comboEnabled, !stringChecked);
    QCOMPARE(seen.browseEnabled, !stringChecked);
    QCOMPARE(seen.editEnabled, stringChecked);
    QCOMPARE(seen.buildEnabled, stringChecked);
    QVERIFY(seen.focusOnSource);
    QVERIFY(!changed);
    // For the masked row this shows that OK keeps Password=secret, although the field displayed
    // Password=******.
    QCOMPARE(connection.connectionString(), initial);
}

void TestConnEditForm::okResult_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("source");    // radio to click first, or none
    QTest::addColumn<QString>("comboText"); // null: left as it is
    QTest::addColumn<QString>("editText");  // null: left as it is
    QTest::addColumn<QString>("button");    // OKButton, CancelButton, or Escape
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("expected");

    const QString sqlite = QStringLiteral("Provider=SQLite;Data Source=x.db");
    const QString link = QStringLiteral("FILE NAME=/x/a.udl");
    const QString linkDir = Locations::dataLinkDir();
    // A null string, unlike the "" used in some rows. okResult skips a null field but writes an
    // empty one into the dialog, so the two must not be swapped.
    const QString none;
    const QString ok = QStringLiteral("OKButton");

    // c.udl is not among the fixtures: a bare name is completed to a path in the data link folder
    // without the file having to exist.
    QTest::newRow("bare name goes to the data link folder")
        << sqlite << "UseDataLinkFile" << "c.udl" << none << ok << true
        << QStringLiteral("FILE NAME=") + QDir::toNativeSeparators(linkDir + QStringLiteral("/c.udl"));
    QTest::newRow("path kept") << sqlite << "UseDataLinkFile" << "/other/d.udl" << none << ok << true
                               << "FILE NAME=/other/d.udl";
    // A backslash marks the text as a path on every platform, so the data link folder is not put
    // in front of it.
    QTest::newRow("backslash path kept") << sqlite << "UseDataLinkFile" << "C:\\links\\e.udl" << none << ok << true
                                         << "FILE NAME=C:\\links\\e.udl";
    // The combo is cleared while the data link source stays selected; the result is an empty
    // string, not a bare "FILE NAME=".
    QTest::newRow("empty combo") << link << none << "" << none << ok << true << "";
    // The connection string field starts empty when the stored string names a data link, so
    // switching the source and pressing OK clears the connection.
    QTest::newRow("switched to an empty string") << link << "UseConnectionString" << none << none << ok << true << "";
    QTest::newRow("changed string") << sqlite << none << none << "Provider=SQLite;Data Source=y.db" << ok << true
                                    << "Provider=SQLite;Data Source=y.db";
    // Differs from the stored string in letter case alone and still counts as a change, so the
    // comparison has to be case-sensitive.
    QTest::newRow("case-only change") << sqlite << none << none << "provider=sqlite;data source=x.db" << ok << true
                                      << "provider=sqlite;data source=x.db";
    QTest::newRow("cancel") << sqlite << none << none << "changed" << "CancelButton" << false << sqlite;
    // The link source is already selected here, so its radio click changes nothing; the typed
    // other.udl is what Escape must discard.
    QTest::newRow("escape") << link << "UseDataLinkFile" << "other.udl" << none << "Escape" << false << link;
}

void TestConnEditForm::okResult()
{
    QFETCH(QString, initial);
    QFETCH(QString, source);
    QFETCH(QString, comboText);
    QFETCH(QString, editText);
    QFETCH(QString, button);
    QFETCH(bool, changed);
    QFETCH(QString, expected);

    Connection connection(QStringLiteral("result"));
    connection.setConnectionString(initial);
    const bool result = runDialog(connection, [&](TConnEditForm& form) {
        // The radio is clicked first because the fields of the source not selected are disabled,
        // as presets() checks.
        if (!source.isEmpty())
            part<QRadioButton>(form, qPrintable(source)).click();
        // Tests for null and not for empty, so that the "empty combo" row really clears the text.
        if (!comboText.isNull())
            part<QComboBox>(form, "DataLinkFile").setEditText(comboText);
        if (!editText.isNull())
            part<QLineEdit>(form, "ConnectionString").setText(editText);
        // Escape is sent as a key press to the form, which covers the keyboard way out beside the
        // Cancel button.
        if (button == QLatin1String("Escape"))
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            part<QPushButton>(form, qPrintable(button)).click();
    });
    QCOMPARE(result, changed);
    QCOMPARE(connection.connectionString(), expected);
}

void TestConnEditForm::maskedPasswordSurvivesEdit_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");

    // The field shows Database=d and Password=******; after the replacement it holds Database=e
    // with the mask untouched, and the stored result must be database e with password secret.
    QTest::newRow("mask left, database changed") << "Database=d" << "Database=e" << "secret" << "e";
    QTest::newRow("password retyped") << "Password=******" << "Password=new" << "new" << "d";
}

// A mask the user leaves in an edited string stands for the stored password, never for "******".
void TestConnEditForm::maskedPasswordSurvivesEdit()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, password);
    QFETCH(QString, database);

    Connection connection(QStringLiteral("masked"));
    connection.setConnectionString(QStringLiteral("Provider=PostgreSQL;Host=h;Database=d;User ID=u;Password=secret"));
    QVERIFY(runDialog(connection, [&](TConnEditForm& form) {
        auto& edit = part<QLineEdit>(form, "ConnectionString");
        // Edits the masked text as displayed. If `from` did not occur in it, nothing would change,
        // runDialog would return false and the QVERIFY around it would fail.
        edit.setText(edit.text().replace(from, to));
        part<QPushButton>(form, "OKButton").click();
    }));
    // Compares parsed values, so the test does not depend on how the dialog orders or quotes the
    // string it writes back.
    const auto pairs = ConnectionString::parse(connection.connectionString());
    QCOMPARE(ConnectionString::value(pairs, {QStringLiteral("Password")}), password);
    QCOMPARE(ConnectionString::value(pairs, {QStringLiteral("Database")}), database);
    QCOMPARE(ConnectionString::value(pairs, {QStringLiteral("Host")}), QStringLiteral("h"));
}

// The constructor alone fills the list, so the form is never shown. Comparing the complete list
// proves both the order and that notes.txt and folder.udl are left out.
void TestConnEditForm::listsDataLinkFiles()
{
    TConnEditForm form;
    auto& combo = part<QComboBox>(form, "DataLinkFile");
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral("a.udl"), QStringLiteral("b.udl")}));
}

void TestConnEditForm::browsePutsChosenFileIntoCombo()
{
    QString startedAt, filter;
    // Lies in a subfolder, so the full path has to survive into the stored string. The file is not
    // created; the dialog takes the chooser's answer as it is.
    const QString picked = QDir(m_linkDir).filePath(QStringLiteral("sub/picked.udl"));
    TConnEditForm::setFileChooserForTesting(
        [&](QWidget*, const QString&, const QString& start, const QString& filters) {
            startedAt = start;
            filter = filters;
            return picked;
        });

    Connection connection(QStringLiteral("browse"));
    QVERIFY(runDialog(connection, [&](TConnEditForm& form) {
        part<QRadioButton>(form, "UseDataLinkFile").click();
        // Gives the chooser a place to start: the bare a.udl must reach it as the full path in the
        // data link folder, which is checked below.
        part<QComboBox>(form, "DataLinkFile").setEditText(QStringLiteral("a.udl"));
        part<QPushButton>(form, "Browse").click();
        part<QPushButton>(form, "OKButton").click();
    }));
    QCOMPARE(QDir::cleanPath(startedAt), QDir(m_linkDir).filePath(QStringLiteral("a.udl")));
    QVERIFY2(filter.contains(QLatin1String("(*.udl)")), qPrintable(filter));
    QCOMPARE(connection.connectionString(), QStringLiteral("FILE NAME=") + QDir::toNativeSeparators(picked));
}

// The stub builder records the string it was given and returns a fixed one. That string must
// appear in the field exactly as returned, with Password=p unmasked, and be stored by OK.
void TestConnEditForm::buildPutsComposedStringIntoEdit()
{
    const QString built = QStringLiteral("Provider=PostgreSQL;Host=db;Port=5432;Database=v;User ID=u;Password=p");
    QString builderGot;
    TConnEditForm::setBuilderForTesting([&](QWidget*, const QString& current) -> std::optional<QString> {
        builderGot = current;
        return built;
    });

    Connection connection(QStringLiteral("build"));
    connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=x.db"));
    QString editAfterBuild;
    QVERIFY(runDialog(connection, [&](TConnEditForm& form) {
        part<QPushButton>(form, "Build").click();
        // Read between the two clicks, while the form is still open.
        editAfterBuild = part<QLineEdit>(form, "ConnectionString").text();
        part<QPushButton>(form, "OKButton").click();
    }));
    QCOMPARE(builderGot, QStringLiteral("Provider=SQLite;Data Source=x.db"));
    QCOMPARE(editAfterBuild, built);
    QCOMPARE(connection.connectionString(), built);
}

void TestConnEditForm::builderRoundTrip_data()
{
    QTest::addColumn<QString>("input");
    // Provider must be the first pair in each row, because builderRoundTrip takes the expected
    // provider from expected.first().
    QTest::addColumn<ConnectionString::Pairs>("expected");

    using P = QPair<QString, QString>;
    // Alternative key names come back under one spelling: Server as Host, Initial Catalog as
    // Database, UID as User ID, PWD as Password. The quotes keep the semicolon inside the
    // password, so the value is p;w and not p.
    QTest::newRow("postgres, other key names, quoted password")
        << QStringLiteral("Provider=PostgreSQL;Server=db.example;Port=5433;Initial Catalog=vantor;UID=ann;PWD=\"p;w\"")
        << ConnectionString::Pairs{P(QStringLiteral("Provider"), QStringLiteral("PostgreSQL")),
                                   P(QStringLiteral("Host"), QStringLiteral("db.example")),
                                   P(QStringLiteral("Port"), QStringLiteral("5433")),
                                   P(QStringLiteral("Database"), QStringLiteral("vantor")),
                                   P(QStringLiteral("User ID"), QStringLiteral("ann")),
                                   P(QStringLiteral("Password"), QStringLiteral("p;w"))};
    QTest::newRow("postgres defaults, no password")
        << QStringLiteral("Provider=PostgreSQL;Database=vantor;User ID=ann")
        << ConnectionString::Pairs{P(QStringLiteral("Provider"), QStringLiteral("PostgreSQL")),
                                   P(QStringLiteral("Host"), QStringLiteral("127.0.0.1")),
                                   P(QStringLiteral("Port"), QStringLiteral("5432")),
                                   P(QStringLiteral("Database"), QStringLiteral("vantor")),
                                   P(QStringLiteral("User ID"), QStringLiteral("ann"))};
    QTest::newRow("sqlite") << QStringLiteral("Provider=SQLite;Data Source=/data/vantor.db")
                            << ConnectionString::Pairs{
                                   P(QStringLiteral("Provider"), QStringLiteral("SQLite")),
                                   P(QStringLiteral("Data Source"), QStringLiteral("/data/vantor.db"))};
}

// Feeds a string to the builder and reads it back without any user input, then checks that the
// visible fields match the provider.
void TestConnEditForm::builderRoundTrip()
{
    QFETCH(QString, input);
    QFETCH(ConnectionString::Pairs, expected);

    ConnectionBuilderDialog builder(input);
    QCOMPARE(ConnectionString::parse(builder.connectionString()), expected);

    const bool postgres = expected.first().second == QLatin1String("PostgreSQL");
    QCOMPARE(part<QComboBox>(builder, "Provider").currentText(), expected.first().second);
    // The dialog is never shown, so isVisible() would be false for all its fields; isVisibleTo()
    // tells whether a field would appear once the dialog does.
    QCOMPARE(part<QLineEdit>(builder, "DataSource").isVisibleTo(&builder), !postgres);
    for (const char* field : {"Host", "Port", "Database", "UserID", "Password"})
        QVERIFY2(part<QWidget>(builder, field).isVisibleTo(&builder) == postgres, field);
    QCOMPARE(part<QLineEdit>(builder, "Password").echoMode(), QLineEdit::Password);
}

// The guide beside the program is opened at its section on connections; when it is missing, or nothing can open
// it, a box over the dialog shows where it is.
void TestConnEditForm::helpOpensGuide()
{
    const QString guide = QCoreApplication::applicationDirPath() + QStringLiteral("/docs/guide.html");
    QList<QUrl> opened;
    bool opens = true;
    MessageBoxes::setAddressOpenerForTesting([&](const QUrl& url) {
        opened << url;
        // Returns the current value of `opens`, captured by reference, so one stub serves both the
        // success and the failure case below.
        return opens;
    });
    QList<MessageRequest> boxes;
    MessageBoxes::setHandlerForTesting([&](const MessageRequest& request) {
        boxes << request;
        return QMessageBox::Ok;
    });
    TConnEditForm form;
    form.show();
    // The mouse clicks below need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto& help = part<QPushButton>(form, "HelpButton");

    // The test programs have no guide beside them unless this test puts one there.
    const QString docs = QFileInfo(guide).path();
    // Both flags are taken before anything is created, so that a guide or docs folder that was
    // already there is neither overwritten nor removed.
    const bool madeGuide = !QFileInfo::exists(guide);
    const bool madeDocs = !QFileInfo::exists(docs);
    // A failing check returns from the test early, so the removal is tied to leaving the scope.
    // The file goes before the folder because rmdir removes nothing but an empty folder.
    const auto removeGuide = qScopeGuard([&] {
        if (madeGuide)
            QFile::remove(guide);
        if (madeDocs)
            QDir().rmdir(docs);
    });
    if (madeGuide) {
        QVERIFY(QDir().mkpath(docs));
        // An empty file will do: the guide only has to exist. The inner block closes it before the
        // first click.
        QFile file(guide);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QTest::mouseClick(&help, Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].toLocalFile(), guide);
    QCOMPARE(opened[0].fragment(), QStringLiteral("connection"));
    QVERIFY(boxes.isEmpty());

    // From here the opener reports failure. The second click still passes the address to it,
    // raising the count to two, but now a box must offer that same address for copying.
    opens = false;
    QTest::mouseClick(&help, Qt::LeftButton);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].copyText, opened[0].toString());

    // Done only with a guide this test created; otherwise the program's own guide would be
    // deleted.
    if (madeGuide) {
        QFile::remove(guide);
        QTest::mouseClick(&help, Qt::LeftButton);
        QCOMPARE(opened.size(), 2); // a missing guide is not handed over
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, QStringLiteral("找不到要打开的文件：\n\n") + QDir::toNativeSeparators(guide));
    }
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots above.
QTEST_MAIN(TestConnEditForm)
#include "TestConnEditForm.moc"
