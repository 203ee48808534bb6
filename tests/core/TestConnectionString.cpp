/*
 * Tests how connection strings are read, written and masked, and how they become a driver,
 * database, host, port and login. A function ending in _data fills a table, and the function of
 * the same name then runs once per row and fetches the columns by name. ConnectionString::resolve
 * is given plain strings as well as strings that point to a data link file, whose reading and
 * writing DataLinkFile is tested for separately. The tests share one temporary directory, which is
 * set as the data directory before they run. The bytes of link files are built here by hand, so
 * the program's encoding is checked against a second one.
 */
#include "shell/Locations.h"
#include "store/ConnectionString.h"
#include "store/DataLinkFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantor;

namespace {

// What a connection editor on Windows writes: UTF-16 LE with a mark, CRLF line ends.
QByteArray udlBytes(const QString& connectionString)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n")
        + connectionString + QStringLiteral("\r\n");
    // The length is given because the two bytes are data, not text; they are the UTF-16 mark in
    // little-endian order.
    QByteArray bytes("\xFF\xFE", 2);
    // Goes by UTF-16 code unit, low byte first: U+8349 (草) becomes 49 83. A character beyond
    // U+FFFF comes through as its two surrogates.
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The folder a relative SQLite file is resolved against. The tests compare paths as text, so it
// need not exist.
const QString kBase = QStringLiteral("/base/dir");

} // namespace

class TestConnectionString : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row. The directory
    // stays the same over the whole run, so files written by one test are still there for the
    // next.
    void init()
    {
        QVERIFY(m_dir.isValid());
        Locations::setDataDirForTesting(m_dir.path());
    }
    // The override must not outlive m_dir, which deletes its folder when the test object goes.
    void cleanupTestCase() { Locations::setDataDirForTesting(QString()); }

    // The values of a row are streamed in the order of the columns, and resolve() fetches them by
    // these names. A port of -1 means that the text gave none.
    void resolve_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        // For SQLite just the database is filled in. Host, user and password are expected empty
        // and the port -1, whatever else the text holds.
        auto sqlite = [](const char* name, const char* text, const char* database) {
            QTest::newRow(name) << text << "QSQLITE" << database << "" << -1 << "" << "";
        };
        sqlite("relative file beside the connection file", "Provider=SQLite;Data Source=vantor.db",
               "/base/dir/vantor.db");
        // Joined to the base this is /base/dir/sub/../db/v.db, which must come out as
        // /base/dir/db/v.db without touching the disk.
        sqlite("relative path is cleaned", "Provider=SQLite;Data Source=sub/../db/v.db", "/base/dir/db/v.db");
        sqlite("absolute, keys and provider in any case", "PROVIDER=sqlite;data source=/abs/x.db", "/abs/x.db");
        // Blanks are cut around both key and value, and the blank after the last separator must
        // not count as an item without a key.
        sqlite("blanks around keys and values, trailing separator", " Provider = SQLite ;  Data Source =  x.db ; ",
               "/base/dir/x.db");
        // Without the quotes the value would end at the semicolon and the file would be called
        // "a".
        sqlite("double quotes hold a separator", "Provider=SQLite;Data Source=\"a;b.db\"", "/base/dir/a;b.db");
        sqlite("doubled single quote inside single quotes", "Provider=SQLite;Data Source='o''brien.db'",
               "/base/dir/o'brien.db");
        sqlite("doubled double quote inside double quotes", "Provider=SQLite;Data Source=\"say \"\"hi\"\".db\"",
               "/base/dir/say \"hi\".db");
        // This is SQLite's own name for a database in memory. With the base folder put before it,
        // it would name a file on disk.
        sqlite("in memory", "Provider=SQLite;Data Source=:memory:", ":memory:");
        // The password is accepted without an error, but the target's password stays empty.
        sqlite("a password is of no use", "Provider=SQLite;Data Source=v.db;Password=secret", "/base/dir/v.db");

        QTest::newRow("postgres main keys")
            << "Provider=PostgreSQL;Host=db.local;Port=5433;Database=drafts;User ID=editor;Password=pw"
            << "QPSQL" << "drafts" << "db.local" << 5433 << "editor" << "pw";
        // Server, Initial Catalog, UID and PWD stand for host, database, user and password. The
        // quoted 'p;w''x' gives p;w'x: the semicolon belongs to the value and the doubled quote
        // counts once.
        QTest::newRow("postgres aliases, quoted password")
            << "provider=POSTGRESQL;Server=srv;Initial Catalog=cat;UID=u1;PWD='p;w''x'"
            << "QPSQL" << "cat" << "srv" << -1 << "u1" << "p;w'x";
        // Data Source names the host here, while for SQLite it names the file, so the meaning of a
        // key depends on the provider.
        QTest::newRow("postgres data source, location, username")
            << "Provider=PostgreSQL;Data Source=h2;Location=d2;Username=u2"
            << "QPSQL" << "d2" << "h2" << -1 << "u2" << "";
        QTest::newRow("postgres user")
            << "Provider=PostgreSQL;Host=h;Database=d;User=u3" << "QPSQL" << "d" << "h" << -1 << "u3" << "";
    }

    void resolve()
    {
        QFETCH(QString, text);
        QFETCH(QString, driver);
        QFETCH(QString, database);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);

        ConnectionTarget target;
        QString error;
        QVERIFY2(ConnectionString::resolve(text, kBase, &target, &error), qPrintable(error));
        QCOMPARE(target.driver, driver);
        QCOMPARE(target.databaseName, database);
        QCOMPARE(target.host, host);
        QCOMPARE(target.port, port);
        QCOMPARE(target.user, user);
        QCOMPARE(target.password, password);
    }

    // errorPart is a piece of the message that tells the user what is wrong, compared without
    // regard to case so that the wording around it may change.
    void resolveFails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("unknown provider") << "Provider=Oracle;Data Source=x" << "Oracle";
        QTest::newRow("no provider") << "Data Source=x.db" << "provider";
        QTest::newRow("empty") << "" << "empty";
        QTest::newRow("sqlite without data source") << "Provider=SQLite" << "data source";
        // The blank is cut from the value, which leaves it empty, and an empty source counts as a
        // missing one.
        QTest::newRow("sqlite with blank data source") << "Provider=SQLite;Data Source= " << "data source";
        QTest::newRow("postgres without database") << "Provider=PostgreSQL;Host=h" << "database";
        // A port must be a number as a whole: 54x may not pass as 54, and the message has to quote
        // the bad text.
        QTest::newRow("postgres port not a number") << "Provider=PostgreSQL;Host=h;Database=d;Port=54x" << "54x";
    }

    void resolveFails()
    {
        QFETCH(QString, text);
        QFETCH(QString, errorPart);
        ConnectionTarget target;
        QString error;
        QVERIFY(!ConnectionString::resolve(text, kBase, &target, &error));
        QVERIFY2(error.contains(errorPart, Qt::CaseInsensitive), qPrintable(error));
    }

    // compose() has to quote whatever parse() would otherwise read differently. Each row holds
    // pairs that would come back changed or lost if written carelessly, apart from the plain ones.
    void composeRoundTrip_data()
    {
        QTest::addColumn<ConnectionString::Pairs>("pairs");
        using P = ConnectionString::Pairs;
        QTest::newRow("plain") << P{{QStringLiteral("Provider"), QStringLiteral("SQLite")},
                                    {QStringLiteral("Data Source"), QStringLiteral("C:\\drafts\\v.db")}};
        QTest::newRow("separator in value") << P{{QStringLiteral("Password"), QStringLiteral("a;b")}};
        // Whichever quote encloses the first value, the same kind also occurs inside it and has to
        // be doubled there.
        QTest::newRow("both quote kinds") << P{{QStringLiteral("Password"), QStringLiteral("it's \"x\"")},
                                               {QStringLiteral("User ID"), QStringLiteral("o'brien")}};
        // Written bare, a quote at the start would open a quoted value that has no end.
        QTest::newRow("leading quote") << P{{QStringLiteral("Password"), QStringLiteral("\"q")},
                                            {QStringLiteral("PWD"), QStringLiteral("'q")}};
        // parse() cuts blanks around a bare value, so these survive only inside quotes.
        QTest::newRow("blanks kept") << P{{QStringLiteral("Password"), QStringLiteral("  padded  ")}};
        QTest::newRow("empty value") << P{{QStringLiteral("Password"), QStringLiteral("")},
                                          {QStringLiteral("Host"), QStringLiteral("h")}};
        // Split at the first equals sign, a=b=c=d would give the key "a" and the value "b=c=d", so
        // the sign inside the key has to be marked.
        QTest::newRow("equals sign in key and value") << P{{QStringLiteral("a=b"), QStringLiteral("c=d")}};
        // Unquoted, "Password==x" would read as the key "Password=x" without a value: the item would vanish.
        QTest::newRow("value starting with an equals sign")
            << P{{QStringLiteral("Password"), QStringLiteral("=x")}, {QStringLiteral("User ID"), QStringLiteral("=")}};
        QTest::newRow("unicode") << P{{QStringLiteral("Data Source"), QStringLiteral("草稿/备份.db")}};
    }

    void composeRoundTrip()
    {
        QFETCH(ConnectionString::Pairs, pairs);
        QCOMPARE(ConnectionString::parse(ConnectionString::compose(pairs)), pairs);
    }

    // The masked column is the whole text after masking, and the passwords column lists the plain
    // values in the order they occur, with quotes already undone.
    void maskPasswords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<QStringList>("passwords");
        QTest::newRow("none") << "Provider=SQLite;Data Source=v.db" << "Provider=SQLite;Data Source=v.db"
                              << QStringList();
        // The mask has six characters for a password of three, so it does not give the length
        // away.
        QTest::newRow("password in the middle")
            << "Provider=PostgreSQL;Password=abc;User ID=u"
            << "Provider=PostgreSQL;Password=******;User ID=u" << QStringList{QStringLiteral("abc")};
        // The quotes go with the value they enclose, while the key keeps its spelling. The list
        // holds a;b'c, the value as parse() would give it.
        QTest::newRow("quoted with separator, other case")
            << "pwd='a;b''c';Host=h"
            << "pwd=******;Host=h" << QStringList{QStringLiteral("a;b'c")};
        // The blank inside "x y" belongs to the password, but those around the equals sign and
        // before the separator are left in place. A longer key that ends in Password counts as
        // well.
        QTest::newRow("two keys, spaces kept") << "Password = x y ; Jet OLEDB:Database Password=z"
                                               << "Password = ****** ; Jet OLEDB:Database Password=******"
                                               << QStringList{QStringLiteral("x y"), QStringLiteral("z")};
        // An empty value is neither masked nor listed; as a search text for hidePasswords() it
        // would be found at every position.
        QTest::newRow("empty password") << "Host=h;Password=" << "Host=h;Password=" << QStringList();
        // With no closing quote it is unknown where the password ends, so the rest of the line is
        // hidden, the host included.
        QTest::newRow("unterminated quote runs to the end")
            << "Password=\"abc;Host=h"
            << "Password=******" << QStringList{QStringLiteral("abc;Host=h")};
    }

    void maskPasswords()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QFETCH(QStringList, passwords);
        QCOMPARE(ConnectionString::maskPasswords(text), masked);
        QCOMPARE(ConnectionString::passwords(text), passwords);
    }

    // Each password is hidden in one pass: a mask written is never searched again. Passwords made of mask
    // characters used to multiply the line by six for each of them.
    void hidePasswordsOnce()
    {
        // "**" has to be taken as the longer password. Matched as "*" twice, it would give twelve
        // mask characters instead of six.
        const QStringList passwords = {QStringLiteral("*"), QStringLiteral("**")};
        QCOMPARE(ConnectionString::hidePasswords(QStringLiteral("PWD=** as a*b"), passwords),
                 QStringLiteral("PWD=****** as a******b"));
        // The shorter password comes first in the list, yet "abc" must be hidden as a whole and
        // not leave a "c" behind.
        QCOMPARE(ConnectionString::hidePasswords(QStringLiteral("ab abc"), {QStringLiteral("ab"), QStringLiteral("abc")}),
                 QStringLiteral("****** ******"));
    }

    void dataLinkReference_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isReference");
        QTest::addColumn<QString>("path");
        QTest::newRow("upper case") << "FILE NAME=vantor.udl" << true << "vantor.udl";
        QTest::newRow("mixed case, blanks") << " File Name = C:\\links\\v.udl " << true << "C:\\links\\v.udl";
        QTest::newRow("quoted path") << "file name=\"a;b.udl\"" << true << "a;b.udl";
        // File Name makes a string a reference only as its first item.
        QTest::newRow("not first") << "Provider=SQLite;File Name=x.udl" << false << "";
        // Here the key is Data Source, and the words FILE NAME belong to its value.
        QTest::newRow("inside a value") << "Data Source=FILE NAME=x.udl" << false << "";
    }

    void dataLinkReference()
    {
        QFETCH(QString, text);
        QFETCH(bool, isReference);
        QFETCH(QString, path);
        QCOMPARE(ConnectionString::isDataLinkReference(text), isReference);
        // The path is asked for in the other rows too and must be empty when the text is no
        // reference.
        QCOMPARE(ConnectionString::dataLinkPath(text), path);
    }

    // A bare name is looked up in the data link folder; an absolute one is taken as it is. The SQLite file named
    // inside is still taken beside the connection file.
    void resolveThroughDataLinkFile()
    {
        const QString inner = QStringLiteral("Provider=SQLite;Data Source=草稿.db");
        // Relies on init() having set the data directory first, since the link folder is asked for
        // only now.
        QVERIFY(test::writeFile(QDir(Locations::dataLinkDir()).filePath(QStringLiteral("vantor.udl")),
                                udlBytes(inner)));
        // This lies outside the link folder, so it is found only if the absolute path is used
        // unchanged.
        const QString elsewhere = m_dir.filePath(QStringLiteral("other/pg.udl"));
        QVERIFY(test::writeFile(elsewhere, udlBytes(QStringLiteral("Provider=PostgreSQL;Host=h;Database=d"))));

        ConnectionTarget target;
        QString error;
        QVERIFY2(ConnectionString::resolve(QStringLiteral("FILE NAME=vantor.udl"), kBase, &target, &error),
                 qPrintable(error));
        QCOMPARE(target.driver, QStringLiteral("QSQLITE"));
        QCOMPARE(target.databaseName, QStringLiteral("/base/dir/草稿.db"));

        // Items beside the reference win over the file's.
        QVERIFY2(ConnectionString::resolve(QStringLiteral("File Name=%1;Password=pw").arg(elsewhere), kBase, &target,
                                           &error),
                 qPrintable(error));
        // The target still holds the SQLite result from above, so these also show that old values
        // are replaced. The host stands only in the file and the password only in the text: the
        // items of both are merged.
        QCOMPARE(target.driver, QStringLiteral("QPSQL"));
        QCOMPARE(target.host, QStringLiteral("h"));
        QCOMPARE(target.password, QStringLiteral("pw"));

        QVERIFY(!ConnectionString::resolve(QStringLiteral("FILE NAME=missing.udl"), kBase, &target, &error));
        QVERIFY2(error.contains(QStringLiteral("missing.udl")), qPrintable(error));
    }

    void dataLinkFileEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                                            "Provider=SQLite;Data Source=备份.db\r\n");
        // The same text in both byte orders. The Chinese file name has two nonzero bytes in each
        // character, so a wrong order or an 8-bit reading shows.
        QByteArray le, be;
        for (const QChar c : text) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        QTest::newRow("utf-16 le with mark") << QByteArray("\xFF\xFE", 2) + le;
        // With no mark the encoding has to be told from the bytes themselves: the opening bracket
        // is 5B 00 here, but 5B alone in UTF-8.
        QTest::newRow("utf-16 le without mark") << le;
        QTest::newRow("utf-16 be with mark") << QByteArray("\xFE\xFF", 2) + be;
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        // A copy is changed because replace() works in place. Each line end becomes two, so blank
        // lines stand before the connection string and must be skipped.
        QTest::newRow("utf-8, LF, blank lines") << QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n\n"))
                                                       .toUtf8();
    }

    void dataLinkFileEncodings()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath(QStringLiteral("enc.udl"));
        QVERIFY(test::writeFile(path, bytes));
        QString read, error;
        QVERIFY2(DataLinkFile::read(path, &read, &error), qPrintable(error));
        QCOMPARE(read, QStringLiteral("Provider=SQLite;Data Source=备份.db"));
    }

    void dataLinkFileWrite()
    {
        const QString text = QStringLiteral("Provider=PostgreSQL;Host=h;Database=草稿");
        const QString path = m_dir.filePath(QStringLiteral("w.udl"));
        QString error;
        QVERIFY2(DataLinkFile::write(path, text, &error), qPrintable(error));
        // Compared byte by byte, so the mark, the header lines and the CRLF ends are part of what
        // is checked.
        QCOMPARE(test::readFile(path), udlBytes(text));

        // The header is complete but the line after it is empty: a link file without a connection
        // string must be an error, not an empty result.
        QVERIFY(test::writeFile(path, udlBytes(QString())));
        QString read;
        QVERIFY(!DataLinkFile::read(path, &read, &error));
        QVERIFY(!DataLinkFile::write(m_dir.filePath(QStringLiteral("no/such/dir/w.udl")), text, &error));
        QVERIFY(error.contains(QStringLiteral("w.udl")));
    }

private:
    // Deleted with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestConnectionString)
#include "TestConnectionString.moc"
