// ps.ini and the INI contract behind it: defaults, matching, the write order and failures.
#include "TestSupport.h"

#include "shell/IniFile.h"
#include "shell/Locations.h"
#include "shell/Settings.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vantor;
using vantor::test::readFile;
using vantor::test::writeFile;

// ps.ini is the only file cleared between tests. Other files, such as DBSetting.dat, stay in m_dir
// until the whole run ends, so a test that uses them must not assume they are absent.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("ps.ini")); }

private slots:
    // QtTest calls this before every test and every data row, which also undoes the folder change
    // made by failedWriteRaises.
    void init()
    {
        QVERIFY(m_dir.isValid());
        Locations::setDataDirForTesting(m_dir.path());
        // The result is ignored because the file is often not there, and remove then returns
        // false.
        QFile::remove(ini());
    }

    void defaultsWithoutFile()
    {
        // Without a file the two settings fall back differently: the start notice counts as on,
        // the version as empty.
        QCOMPARE(Settings::noticeAtStart(), QStringLiteral("1"));
        QCOMPARE(Settings::noticeVersion(), QString());
        QCOMPARE(ReadIniFile(QStringLiteral("nosuch"), QStringLiteral("key"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The key version stands in two sections with different values, so a reader that ignored
        // section borders would return the wrong one.
        const QByteArray base = "; comment=x\n[oemreg]\nversion = 1.1.8.1 \nbeginbz=0\n[Other]\nversion=9\n";
        QTest::newRow("plain") << base << "oemreg" << "beginbz" << "0";
        QTest::newRow("trimmed") << base << "oemreg" << "version" << "1.1.8.1";
        QTest::newRow("case-insensitive") << base << "OEMREG" << "VERSION" << "1.1.8.1";
        QTest::newRow("other section") << base << "other" << "version" << "9";
        QTest::newRow("missing key gives default") << base << "oemreg" << "absent" << "<default>";
        QTest::newRow("comment is no key") << base << "oemreg" << "; comment" << "<default>";
        // The semicolon inside the value must not be taken for the start of a comment.
        QTest::newRow("quotes removed") << QByteArray("[a]\nk=\"x;y\"\n") << "a" << "k" << "x;y";
        // A key that is present but empty counts as found, so the default must not replace it.
        QTest::newRow("empty value") << QByteArray("[a]\nk=\n") << "a" << "k" << "";
        // If the three mark bytes were kept, the first line would not start with a bracket and
        // section a would be missed.
        QTest::newRow("utf-8 with mark, CRLF")
            << QByteArray("\xEF\xBB\xBF[a]\r\nk=草稿\r\n") << "a" << "k" << QStringLiteral("草稿");
        // These bytes are not valid UTF-8, so the reader has to fall back to another encoding.
        QTest::newRow("legacy code page") << QByteArray("[a]\nk=\xB2\xDD\xB8\xE5\n") << "a" << "k"
                                          << QStringLiteral("草稿");
        QTest::newRow("long value read whole")
            << QByteArray("[a]\nk=") + QByteArray(10000, 'v') + "\n" << "a" << "k" << QString(10000, QLatin1Char('v'));
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(writeFile(ini(), content));
        // The odd default cannot be mistaken for a value in the file, which keeps a missing key
        // apart from an empty one.
        QCOMPARE(ReadIniFile(section, key, QStringLiteral("<default>")), expected);
    }

    void writtenKeyMovesToTheEndOfItsSection()
    {
        QVERIFY(writeFile(ini(), "[oemreg]\nversion=1\nbeginbz=1\nother=x\n\n[next]\nk=v\n"));
        // The upper-case name replaces the existing version line. The new line takes the caller's
        // spelling and goes after other=x, before the blank line that ends the section.
        SetIniFile(QStringLiteral("oemreg"), QStringLiteral("VERSION"), QStringLiteral("2"));
        QCOMPARE(vantor::test::unixLines(readFile(ini())), QByteArray("[oemreg]\nbeginbz=1\nother=x\nVERSION=2\n\n[next]\nk=v\n"));
        // The line break is written as a space. Otherwise c=d would become a key of its own, which
        // the last check rules out.
        SetIniFile(QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b\nc=d"));
        QCOMPARE(vantor::test::unixLines(readFile(ini())), QByteArray("[oemreg]\nbeginbz=1\nother=x\nVERSION=2\n\n[next]\nk=v\n[new]\na=b c=d\n"));
        QCOMPARE(ReadIniFile(QStringLiteral("new"), QStringLiteral("c"), QStringLiteral("none")), QStringLiteral("none"));
    }

    // A protected connection string outgrows the profile calls' 2047 characters; a cut one no longer deciphers.
    void longProtectedValueRoundTrips()
    {
        const QString path = m_dir.filePath(QStringLiteral("DBSetting.dat"));
        QString value = QStringLiteral("dpapi:");
        // Starting from 6 characters and adding 16 a round, the loop ends after 625 rounds at
        // 10006.
        while (value.size() < 10000)
            value += QStringLiteral("0123456789ABCDEF");
        IniFile::write(path, QStringLiteral("ConnectionString"), QStringLiteral("ConnString"), value);
        // A second write to the same section makes the long value survive a change to another key
        // as well.
        IniFile::write(path, QStringLiteral("ConnectionString"), QStringLiteral("After"), QStringLiteral("x"));
        QCOMPARE(IniFile::read(path, QStringLiteral("ConnectionString"), QStringLiteral("ConnString")), value);
    }

    void everyCallReadsTheFileAfresh()
    {
        Settings::setNoticeAtStart(QStringLiteral("0"));
        QCOMPARE(Settings::noticeAtStart(), QStringLiteral("0"));
        // The file is changed behind the back of Settings, so a cached "0" would show up here.
        QVERIFY(writeFile(ini(), "[oemreg]\nbeginbz=1\n"));
        QCOMPARE(Settings::noticeAtStart(), QStringLiteral("1"));
        QFile::remove(ini());
        QCOMPARE(Settings::noticeAtStart(), QStringLiteral("1"));
        QCOMPARE(Settings::noticeVersion(), QString());
    }

    void failedWriteRaises()
    {
        // A data folder below a regular file cannot hold ps.ini, whoever runs the test.
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("file")), "x"));
        Locations::setDataDirForTesting(m_dir.filePath(QStringLiteral("file/sub")));
        try {
            SetIniFile(QStringLiteral("oemreg"), QStringLiteral("version"), QStringLiteral("1"));
            // QFAIL records the failure and returns from the test. It is reached only if the write
            // raised nothing.
            QFAIL("no error raised");
        } catch (const IniWriteError& error) {
            QVERIFY(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Unable to write to ")));
        }
    }

    void ownerOnlyWrite()
    {
#ifdef Q_OS_WIN
        QSKIP("owner-only files are a POSIX mode");
#else
        const QString path = m_dir.filePath(QStringLiteral("DBSetting.dat"));
        // In a full run the file is already there from longProtectedValueRoundTrips, so the narrow
        // mode has to apply to an existing file too.
        IniFile::write(path, QStringLiteral("ConnectionString"), QStringLiteral("ConnString"), QStringLiteral("x"),
                       IniFile::Access::OwnerOnly);
        // Qt reports the owner's rights a second time in the bits 0x7000, which the mask drops.
        // Mode 0600 gives 0x6600, and 0x0600 remains.
        QCOMPARE(QFile::permissions(path) & 0x0777 /* user, group, other bits */,
                 QFile::ReadUser | QFile::WriteUser);
        QVERIFY(IniFile::hasKey(path, QStringLiteral("connectionstring"), QStringLiteral("connstring")));
#endif
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "TestSettingsFile.moc"
