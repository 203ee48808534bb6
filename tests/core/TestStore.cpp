/*
 * Runs the database layer end to end on SQLite and PostgreSQL: opening a connection from a stored
 * string, executing and reading back statements, interpreting flags, and creating missing tables
 * and indexes. Tests for both engines first build a connection string for the engine of their data
 * row and reset its database. Control then usually passes through the configuration file: a test
 * writes it, or lets a scripted editor supply the string, opens through OpenConfiguredConnection,
 * and checks the tables, the file or the exception log. The reset has to come before the open, and
 * the log has to be read after the step that fills it.
 */
#include "shell/IniFile.h"
#include "shell/Locations.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/ConnectionString.h"
#include "store/Schema.h"
#include "store/Sql.h"
#include "store/UserSecret.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vantor;

namespace {

// A bare name: OpenConfiguredConnection receives it as it is, while writeConfig and the checks on
// the file pass it through Locations::dataFile. The tests hold only as long as both end at the
// same file.
const QString kConfigFile = QStringLiteral("DBSetting.dat");

// A connection editor that records how it was asked and answers as told.
struct ScriptedEditor
{
    // Without arguments the editor declines, because answer stays false. It has to be spelled out,
    // since the constructor below suppresses the implicit default one.
    ScriptedEditor() = default;
    ScriptedEditor(const QString& answerString, bool answerValue)
        : newString(answerString)
        , answer(answerValue)
    {
    }

    QString newString; // set on the connection when answering true
    bool answer = false;
    int calls = 0;
    QString caption;

    // The returned function captures this, so the editor must outlive its use and stay where it
    // is. That is also how a test can read calls and caption after OpenConfiguredConnection has
    // returned.
    ConnectionEditor callback()
    {
        return [this](Connection& connection, const QString& asked) {
            ++calls;
            caption = asked;
            // On true, the string is already on the connection when the caller gets the answer. On
            // false the connection is left untouched.
            if (answer)
                connection.setConnectionString(newString);
            return answer;
        };
    }
};

// Lists plain tables only, so an index or a view with a matching name does not count. Names are
// lower-cased because the checks search with lower-case literals.
QStringList tableNames(const Connection& connection)
{
    QStringList names;
    for (const QString& name : connection.database().tables(QSql::Tables))
        names.append(name.toLower());
    return names;
}

// The test server's string with some keys replaced.
QString postgresWith(const QList<QPair<QString, QString>>& changes)
{
    // Works on parsed pairs, so the keys not named in changes keep their value and place. With the
    // change {Port, 1}, an existing pair port=5432 becomes port=1 in its old position and
    // spelling; if there is no such pair, Port=1 is appended.
    ConnectionString::Pairs pairs = ConnectionString::parse(test::postgresConnectionString());
    for (const auto& [key, value] : changes) {
        bool replaced = false;
        for (auto& pair : pairs) {
            // There is no break after a match: if a key occurs twice, both pairs get the new
            // value, and no old value is left for a reader of the string to pick up.
            if (pair.first.compare(key, Qt::CaseInsensitive) == 0) {
                pair.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            pairs.append({key, value});
    }
    return ConnectionString::compose(pairs);
}

// QFile::permissions can also report the separate bits for the current user. Masking with these
// nine owner, group and other bits makes the result comparable with an exact mode.
constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

} // namespace

// Fetches the engine column, skips an engine that is not available and starts its database empty.
#define FETCH_ENGINE(connString)                                                                                    \
    QFETCH(QString, engine);                                                                                        \
    const QString connString = test::connectionStringFor(engine, m_dir->path());                                    \
    VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);                                                                 \
    QVERIFY(startEmpty(connString))

// Each function ending in _data supplies the rows for the test of the same name, which runs once
// per row. FETCH_ENGINE is a macro because it declares variables in the test body and its QVERIFY
// must return from the test itself, which a helper function could not do.
class TestStore : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void openFromFile_data() { test::addEngineRows(); }
    void openFromFile()
    {
        FETCH_ENGINE(connString);
        // A relative SQLite file is taken beside the connection file, not in the working folder.
        const QString stored =
            engine == QLatin1String("sqlite") ? QStringLiteral("Provider=SQLite;Data Source=test.db") : connString;
        writeConfig(stored);

        // This editor would decline, so a result of 0 together with no calls shows that the string
        // came from the file.
        ScriptedEditor editor;
        Connection first(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(first, kConfigFile, editor.callback()), 0);
        QCOMPARE(editor.calls, 0);
        QVERIFY(first.isOpen());
        QCOMPARE(first.baseDir(), QDir(m_dir->path()).absolutePath());
        // The test creates no tables itself and the database started empty, so finding both shows
        // that opening also sets up the schema.
        QVERIFY(tableNames(first).contains(QStringLiteral("draft_info")));
        QVERIFY(tableNames(first).contains(QStringLiteral("tb_draft_info")));
        if (engine == QLatin1String("sqlite"))
            QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("test.db"))));
        QVERIFY(
            ExecSql(first, QStringLiteral("INSERT INTO draft_info (draft_name) VALUES (?)"), {QStringLiteral("一")}));

        // A second connection of the same name, while the first is open: its own tables are found, rows kept.
        Connection second(QStringLiteral("store"));
        // This open meets tables that already exist. It must return 0 without creating them anew,
        // which the single row read back below confirms.
        QCOMPARE(OpenConfiguredConnection(second, kConfigFile, editor.callback()), 0);
        QCOMPARE(editor.calls, 0);
        Dataset rows;
        QVERIFY(OpenQuery(second, rows, QStringLiteral("SELECT draft_name FROM draft_info")));
        QCOMPARE(rows.recordCount(), 1);
        QCOMPARE(rows.text(0, QStringLiteral("draft_name")), QStringLiteral("一"));
        // Both objects were given the name "store". If opening the second replaced or closed the
        // first under that name, it would show here.
        QVERIFY(first.isOpen());
    }

    // A stored string is used as it is, even when it cannot work: the editor is not asked.
    void storedStringThatFails_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("className");
        QTest::newRow("empty value") << "" << "ConnectionStringError";
        QTest::newRow("unknown provider") << "Provider=Jet;Data Source=x.mdb" << "ConnectionStringError";
#ifndef Q_OS_WIN
        // Elsewhere than on Windows such a string cannot be turned back into plain text, so the
        // failure is expected as UserSecretError, before there is a connection string to parse.
        QTest::newRow("protected for a Windows user") << "dpapi:AQAAANCMnd8BFdERjHoAwE/Cl+s=" << "UserSecretError";
#endif
    }
    void storedStringThatFails()
    {
        QFETCH(QString, stored);
        QFETCH(QString, className);
        writeConfig(stored);
        ScriptedEditor editor;
        Connection connection(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(connection, kConfigFile, editor.callback()), -1);
        QCOMPARE(editor.calls, 0);
        QVERIFY(!connection.isOpen());
        const QString log = exceptionLog();
        // For the row "unknown provider" the log must contain
        // ~~Exception~~TestDNS~~ConnectionStringError~~. The closing ~~ keeps a longer class name
        // from matching.
        QVERIFY2(log.contains(QStringLiteral("~~Exception~~TestDNS~~%1~~").arg(className)), qPrintable(log));
    }

    void editorDeclines()
    {
        // No configuration file is written first, and that is what gets the editor asked. With a
        // stored string, even a failing one, the count stays at 0.
        ScriptedEditor editor;
        Connection connection(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(connection, kConfigFile, editor.callback()), -1);
        QCOMPARE(editor.calls, 1);
        QCOMPARE(editor.caption, QStringLiteral("数据库配置"));
        // Declining leaves no file behind, so the condition that led to the question still holds
        // at the next start.
        QVERIFY(!QFile::exists(Locations::dataFile(kConfigFile)));
        QVERIFY(!connection.isOpen());
    }

    void editorConfirmsWorkingString_data() { test::addEngineRows(); }
    void editorConfirmsWorkingString()
    {
        FETCH_ENGINE(connString);
        // The SQLite driver has no use for a password and the test server trusts every client: both still open.
        ScriptedEditor editor(connString + QStringLiteral(";Password=secret"), true);
        Connection connection(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(connection, kConfigFile, editor.callback()), 0);
        QCOMPARE(editor.calls, 1);
        QVERIFY(connection.isOpen());
        QVERIFY(tableNames(connection).contains(QStringLiteral("tb_draft_info")));

        const QString path = Locations::dataFile(kConfigFile);
        QString stored;
        // The file may hold the string in protected form, so it is read back through unprotect.
        // The comparison covers the appended password too: the whole confirmed string is kept, not
        // a masked one.
        QVERIFY(UserSecret::unprotect(IniFile::read(path, QStringLiteral("ConnectionString"),
                                                    QStringLiteral("ConnString")),
                                      &stored));
        QCOMPARE(stored, editor.newString);
#ifndef Q_OS_WIN
        // The file can contain a password, so the mode must be exactly owner read and write, with
        // the group and other bits clear. The casts let QCOMPARE compare plain numbers.
        QCOMPARE(int(QFile::permissions(path) & kModeBits), int(QFile::ReadOwner | QFile::WriteOwner));
#endif

        Connection again(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(again, kConfigFile, editor.callback()), 0);
        // Still 1 from the first open: the second connection found the stored string and did not
        // ask.
        QCOMPARE(editor.calls, 1);
    }

    void editorConfirmsBadString_data() { test::addEngineRows(); }
    void editorConfirmsBadString()
    {
        FETCH_ENGINE(connString);
        // Both strings are well formed and fail only when the driver tries them. SQLite creates a
        // missing file but not the missing folders above it, and no server is expected on port 1.
        // The log therefore names QSqlError and not ConnectionStringError.
        const QString bad = engine == QLatin1String("sqlite")
            ? QStringLiteral("Provider=SQLite;Data Source=%1").arg(m_dir->filePath(QStringLiteral("no/such/dir/x.db")))
            : postgresWith({{QStringLiteral("Port"), QStringLiteral("1")}});
        ScriptedEditor editor(bad, true);
        Connection connection(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(connection, kConfigFile, editor.callback()), -1);
        QVERIFY(!connection.isOpen());
        // Kept for the user to correct, not asked for again on the next start.
        // (Enciphered for the user on Windows.)
        QString kept;
        QVERIFY(UserSecret::unprotect(IniFile::read(Locations::dataFile(kConfigFile), QStringLiteral("ConnectionString"),
                                                    QStringLiteral("ConnString")),
                                      &kept));
        QCOMPARE(kept, bad);
        QVERIFY(exceptionLog().contains(QStringLiteral("~~Exception~~TestDNS~~QSqlError~~")));
    }

    // Drivers repeat what they were given: a password must not reach the log, not even as a database or folder name.
    void passwordsNeverLogged_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("connString");
        // The password is also a folder name that does not exist, so a driver message quoting the
        // path would give it away even with the Password key masked. The test body replaces %1
        // with its own folder.
        QTest::newRow("sqlite: password as folder name")
            << "sqlite" << "Provider=SQLite;Data Source=%1/hunter2/x.db;Password=hunter2";
        QTest::newRow("postgresql: wrong port")
            << "postgresql"
            << postgresWith({{QStringLiteral("Port"), QStringLiteral("1")},
                             {QStringLiteral("Password"), QStringLiteral("hunter2")}});
        // Relies on the server having no database of this name: the open then fails, and the
        // server's message may quote the name.
        QTest::newRow("postgresql: password as database name")
            << "postgresql"
            << postgresWith({{QStringLiteral("Database"), QStringLiteral("hunter2")},
                             {QStringLiteral("Password"), QStringLiteral("hunter2")}});
    }
    void passwordsNeverLogged()
    {
        QFETCH(QString, engine);
        QFETCH(QString, connString);
        // Availability is checked with the engine's ordinary string, since the one in the row is
        // meant to fail.
        VANTOR_SKIP_OR_FAIL_ENGINE(test::connectionStringFor(engine, m_dir->path()), engine);
        connString.replace(QLatin1String("%1"), m_dir->path());

        // Two ways out are checked: the error text handed back by open(), and further down the log
        // line written when the same string is opened from the file.
        Connection direct(QStringLiteral("direct"));
        direct.setConnectionString(connString);
        QString error;
        QVERIFY(!direct.open(&error));
        QVERIFY2(!error.contains(QStringLiteral("hunter2")), qPrintable(error));

        writeConfig(connString);
        ScriptedEditor editor;
        Connection connection(QStringLiteral("store"));
        QCOMPARE(OpenConfiguredConnection(connection, kConfigFile, editor.callback()), -1);
        const QString log = exceptionLog();
        // Checked first, because an empty log would also pass the search for the password that
        // follows.
        QVERIFY2(log.contains(QStringLiteral("~~TestDNS~~")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("hunter2")), qPrintable(log));
        // The whole string stands in brackets at the end of the line, only its password masked.
        QVERIFY2(log.trimmed().endsWith(QStringLiteral("Password=******]")), qPrintable(log));
    }

    void execAndReadBack_data() { test::addEngineRows(); }
    void execAndReadBack()
    {
        FETCH_ENGINE(connString);
        Connection connection(QStringLiteral("store"));
        QVERIFY(openStore(connection, connString));

        // Null, spaces and mere line breaks or tabs are all refused as statements, with false as
        // the result.
        for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t ")})
            QVERIFY(!ExecSql(connection, blank));
        QVERIFY(!ExecSql(connection, QStringLiteral("INSERT INTO no_such_table (x) VALUES (?)"), {1}));

        // Quotes, backslashes, a question mark and CJK text all arrive as they are, through bound values only.
        const QString path = QStringLiteral("C:\\Users\\o'brien\\草稿");
        // In this literal \\n is a backslash and the letter n, two characters, and must come back
        // as such. The question mark inside the value must not count as a placeholder: the
        // statement has two, for two bound values.
        const QString name = QStringLiteral("it's \"a\" ? \\n 🎬");
        QVERIFY(ExecSql(connection,
                        QStringLiteral("INSERT INTO draft_info (draft_name, draft_fold_path) VALUES (?, ?)"),
                        {name, path}));
        Dataset rows;
        QVERIFY(OpenQuery(connection, rows,
                          QStringLiteral("SELECT draft_name, draft_fold_path, draft_id FROM draft_info "
                                         "WHERE draft_fold_path = ?"),
                          {path}));
        QCOMPARE(rows.recordCount(), 1);
        QCOMPARE(rows.text(0, QStringLiteral("draft_name")), name);
        QCOMPARE(rows.text(0, QStringLiteral("draft_fold_path")), path);
        // The insert did not set draft_id. value() keeps the null recognisable, while text() turns
        // it into an empty string, so code that must tell the two apart needs value().
        QVERIFY(rows.value(0, QStringLiteral("draft_id")).isNull());
        QCOMPARE(rows.text(0, QStringLiteral("draft_id")), QString());

        // After close() a statement reports false like any other failure.
        connection.close();
        QVERIFY(!ExecSql(connection, QStringLiteral("DELETE FROM draft_info")));
    }

    void openQueryFailureClosesDataset_data() { test::addEngineRows(); }
    void openQueryFailureClosesDataset()
    {
        FETCH_ENGINE(connString);
        Connection connection(QStringLiteral("store"));
        QVERIFY(openStore(connection, connString));
        QVERIFY(ExecSql(connection, QStringLiteral("INSERT INTO draft_info (draft_name) VALUES (?)"),
                        {QStringLiteral("a")}));

        Dataset rows;
        // Three kinds of failure: a column that does not exist, a valid statement that yields no
        // result set, and a blank text. The dataset is filled again with one row before each, so
        // the count of 0 afterwards shows that old rows were discarded and not merely absent.
        for (const QString& failing : {QStringLiteral("SELECT no_such_column FROM draft_info"),
                                       QStringLiteral("UPDATE draft_info SET draft_name = 'b'"), QStringLiteral(" ")}) {
            QVERIFY(OpenQuery(connection, rows, QStringLiteral("SELECT id FROM draft_info")));
            QVERIFY(rows.isOpen());
            QCOMPARE(rows.recordCount(), 1);
            QVERIFY2(!OpenQuery(connection, rows, failing), qPrintable(failing));
            QVERIFY(!rows.isOpen());
            QCOMPARE(rows.recordCount(), 0);
        }
        // The failed statement left the connection usable (PostgreSQL would refuse more inside a failed block).
        QVERIFY(ExecSql(connection, QStringLiteral("DELETE FROM draft_info")));
    }

    void ifcheckFlag_data() { test::addEngineRows(); }
    void ifcheckFlag()
    {
        FETCH_ENGINE(connString);
        Connection connection(QStringLiteral("store"));
        QVERIFY(openStore(connection, connString));
        QVERIFY(ExecSql(connection, QStringLiteral("INSERT INTO tb_draft_info (draft_name) VALUES (?)"),
                        {QStringLiteral("p1")}));
        QVERIFY(ExecSql(connection, QStringLiteral("INSERT INTO tb_draft_info (draft_name) VALUES (?)"),
                        {QStringLiteral("p2")}));

        Dataset rows;
        // ORDER BY id puts p1 in row 0 and p2 in row 1, which the checks below rely on. Neither
        // insert named ifcheck, so both flags show the column's default.
        QVERIFY(OpenQuery(connection, rows,
                          QStringLiteral("SELECT id, ifcheck, pc_draft_create FROM tb_draft_info ORDER BY id")));
        QCOMPARE(rows.recordCount(), 2);
        QVERIFY(!sqlBool(rows.value(0, QStringLiteral("ifcheck"))));
        QVERIFY(!sqlBool(rows.value(1, QStringLiteral("ifcheck"))));
        QCOMPARE(rows.text(0, QStringLiteral("pc_draft_create")), QString());
        // Copied out because rows is reopened below. It stays a QVariant so that it can be bound
        // again without assuming the integer type an engine uses for ids.
        const QVariant firstId = rows.value(0, QStringLiteral("id"));

        QVERIFY(ExecSql(connection, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE id = ?"),
                        {true, firstId}));
        // A bound true must also match in a WHERE clause, whatever form the engine stores it in:
        // only p1 was updated, so one row is expected.
        QVERIFY(OpenQuery(connection, rows,
                          QStringLiteral("SELECT draft_name, ifcheck FROM tb_draft_info WHERE ifcheck = ?"), {true}));
        QCOMPARE(rows.recordCount(), 1);
        QCOMPARE(rows.text(0, QStringLiteral("draft_name")), QStringLiteral("p1"));
        QVERIFY(sqlBool(rows.value(0, QStringLiteral("ifcheck"))));
        QCOMPARE(boolText(sqlBool(rows.value(0, QStringLiteral("ifcheck")))), QStringLiteral("True"));

        QVERIFY(!ExecSql(connection, QStringLiteral("UPDATE tb_draft_info SET ifcheck = ? WHERE id = ?"),
                         {QVariant(), firstId})); // NOT NULL
    }

    void sqlBoolValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("bool false") << QVariant(false) << false;
        QTest::newRow("int 1") << QVariant(1) << true;
        QTest::newRow("int 0") << QVariant(0) << false;
        // Numbers count as true when they are not zero, so -1 and 2 are true like 1.
        QTest::newRow("int -1") << QVariant(-1) << true;
        QTest::newRow("qlonglong 2") << QVariant(qlonglong(2)) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("text True") << QVariant(QStringLiteral("True")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("text False") << QVariant(QStringLiteral("False")) << false;
        // PostgreSQL writes booleans as t and f in text form, so the single letters must be
        // understood beside the full words. Empty text and null, further down, count as false.
        QTest::newRow("text t") << QVariant(QStringLiteral("t")) << true;
        QTest::newRow("text f") << QVariant(QStringLiteral("f")) << false;
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void sqlBoolValues()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        QCOMPARE(vantor::sqlBool(value), expected);
    }

    // An older database that has draft_info only: tb_draft_info is added, draft_info keeps its columns and rows.
    void schemaAddsOnlyMissingTable_data() { test::addEngineRows(); }
    void schemaAddsOnlyMissingTable()
    {
        FETCH_ENGINE(connString);
        Connection connection(QStringLiteral("store"));
        // Opened directly and not with openStore, which would already create both tables and leave
        // nothing to add.
        connection.setConnectionString(connString);
        QVERIFY(connection.open());
        QVERIFY(ExecSql(connection, QStringLiteral("CREATE TABLE draft_info (id INTEGER, draft_name TEXT)")));
        QVERIFY(ExecSql(connection, QStringLiteral("INSERT INTO draft_info (id, draft_name) VALUES (?, ?)"),
                        {7, QStringLiteral("old")}));

        QString error;
        QVERIFY2(ensureSchema(connection, &error), qPrintable(error));
        QVERIFY(tableNames(connection).contains(QStringLiteral("tb_draft_info")));
        Dataset rows;
        QVERIFY(OpenQuery(connection, rows, QStringLiteral("SELECT * FROM draft_info")));
        QCOMPARE(rows.recordCount(), 1);
        // Two columns, as created above: a table that had been extended or rebuilt to the current
        // layout would have more.
        QCOMPARE(rows.record(0).count(), 2);
        QCOMPARE(rows.text(0, QStringLiteral("draft_name")), QStringLiteral("old"));
        // A second run on a complete schema must succeed and change nothing that gets in the way
        // of the checks below.
        QVERIFY2(ensureSchema(connection, &error), qPrintable(error));

        // The lookups by source have their index, also on tables made by an earlier version.
        const QString indexQuery = connection.isPostgres()
            ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE indexname = 'tb_draft_info_source'")
            : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'tb_draft_info_source'");
        QVERIFY(OpenQuery(connection, rows, indexQuery));
        QCOMPARE(rows.recordCount(), 1);
        // Leaves the table without its index, as an earlier version would have. The next
        // ensureSchema must restore the index although the table itself is present, so the index
        // cannot depend on the table being newly created.
        QVERIFY(ExecSql(connection, QStringLiteral("DROP INDEX tb_draft_info_source")));
        QVERIFY2(ensureSchema(connection, &error), qPrintable(error));
        QVERIFY(OpenQuery(connection, rows, indexQuery));
        QCOMPARE(rows.recordCount(), 1);
    }

    // When the second table cannot be created (an index holds its name), the first is not left behind.
    void schemaFailureRollsBack_data() { test::addEngineRows(); }
    void schemaFailureRollsBack()
    {
        FETCH_ENGINE(connString);
        Connection connection(QStringLiteral("store"));
        connection.setConnectionString(connString);
        QVERIFY(connection.open());
        QVERIFY(ExecSql(connection, QStringLiteral("CREATE TABLE schema_probe (x INTEGER)")));
        // Tables and indexes share one set of names in both engines, so this index blocks the
        // creation of a table called tb_draft_info. tableNames does not list it.
        QVERIFY(ExecSql(connection, QStringLiteral("CREATE INDEX tb_draft_info ON schema_probe (x)")));

        QString error;
        QVERIFY(!ensureSchema(connection, &error));
        QVERIFY(error.contains(QStringLiteral("tb_draft_info")));
        // draft_info could have been created without trouble, so its absence shows that the
        // failure undid the work already done.
        QVERIFY(!tableNames(connection).contains(QStringLiteral("draft_info")));
        // Dropping the table takes its index along and frees the name, so the same connection can
        // now complete the schema.
        QVERIFY(ExecSql(connection, QStringLiteral("DROP TABLE schema_probe")));
        QVERIFY2(ensureSchema(connection, &error), qPrintable(error));
        QVERIFY(tableNames(connection).contains(QStringLiteral("draft_info")));
    }

private:
    // Stores the string unprotected, so tests using this also rely on plain strings being
    // accepted. Section and key must match those the editor tests read back.
    void writeConfig(const QString& connString)
    {
        IniFile::write(Locations::dataFile(kConfigFile), QStringLiteral("ConnectionString"),
                       QStringLiteral("ConnString"), connString);
    }

    // Replaces whatever the file held, then opens through it, so the tables exist on success. An
    // empty callback will do, because with a stored string the editor is not asked.
    bool openStore(Connection& connection, const QString& connString)
    {
        writeConfig(connString);
        return OpenConfiguredConnection(connection, kConfigFile, {}) == 0;
    }

    // SQLite starts empty in the fresh folder; the PostgreSQL server keeps tables between tests.
    bool startEmpty(const QString& connString)
    {
        // Uses a name of its own, apart from the "store" connections, and is gone before the test
        // opens its own. For SQLite it returns without opening, so no database file is made; false
        // makes the QVERIFY in FETCH_ENGINE fail the test.
        Connection connection(QStringLiteral("reset"));
        connection.setConnectionString(connString);
        if (!connection.isPostgres())
            return true;
        if (!connection.open())
            return false;
        // Only schemaFailureRollsBack makes this table. If that test ended before its own DROP,
        // the leftover index would hold the name tb_draft_info and block the schema in later
        // tests.
        QSqlQuery(connection.database()).exec(QStringLiteral("DROP TABLE IF EXISTS schema_probe"));
        test::dropTables(connection);
        return true;
    }

    // Reads the file afresh at each call, so take it after the step whose entry is wanted.
    static QString exceptionLog() { return QString::fromUtf8(test::readFile(Locations::exceptionLogPath())); }

};

// Runs the tests with a QCoreApplication, without a GUI. The .moc include is needed because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "TestStore.moc"
