// The pure parts of the help and contact buttons: the marker search of the QR page, picture kinds from their first
// bytes, what a contact code leads to, and which addresses may be handed to the desktop.
#include "TestSupport.h"

#include "notices/Support.h"
#include "shell/Settings.h"
#include "support/StringCipher.h"

using namespace vantor;

namespace {

// Enciphers with the key the settings hold at the time of the call, so a text made here deciphers
// back only while that key stays the same.
QString enc(const QString& plain)
{
    return QString::fromLatin1(EncipherText(plain.toStdString(), Settings::cipherKey().toStdString()));
}

} // namespace

class TestSupportContact : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void textBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("enclosed") << "<p>x[[abc]]y</p>" << "abc";
        QTest::newRow("no markers") << "A<B>img</b>" << "";
        QTest::newRow("end marker missing") << "x[[abc" << "";
        QTest::newRow("nothing between") << "x[[]]y" << "";
        QTest::newRow("first start, next end") << "[[a]][[b]]" << "a";
        QTest::newRow("no start: from its length") << "abc]]" << "bc";
        QTest::newRow("blank") << "  \n " << "";
    }
    void textBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TextBetween(text, QStringLiteral("[["), QStringLiteral("]]")), expected);
        QCOMPARE(TextBetween(QStringLiteral("ab<B>Img</b>cd"), QStringLiteral("<b>"), QStringLiteral("</B>")),
                 QStringLiteral("Img"));
    }

    void pictureTypes()
    {
        // Type 0 means no known kind. Empty data is type 1 instead, and the lone "G" shows that
        // part of a signature is not enough.
        const QList<QPair<QByteArray, int>> cases = {
            {"", 1},           {"BM\0\0", 2},     {"\xFF\xD8\xFF", 3}, {"GIF89a", 4}, {"\x0A\x05", 5},
            {"\x89PNG", 6},    {"8BPS", 7},       {"\x59\xA6", 8},     {"\x01\xDA", 9}, {"II*\0", 10},
            {"MM\0*", 0},      {"<html>", 0},     {"G", 0},
        };
        for (const auto& [bytes, type] : cases)
            QVERIFY2(PictureType(bytes) == type, bytes.toHex().constData());
    }

    void contactCodes()
    {
        SupportConfig config;
        config.defaultContact = enc(QStringLiteral("https://help.example/default"));
        for (int i = 0; i < 4; ++i)
            config.contacts[i] = enc(QStringLiteral("https://help.example/%1").arg(i + 1));
        config.vendorName = QStringLiteral("Vantor & Co");
        config.chatPrefix = QStringLiteral("tencent://message/?");
        const QList<QPair<QString, QString>> cases = {
            {QStringLiteral("0"), QStringLiteral("https://help.example/default")},
            {QStringLiteral("3"), QStringLiteral("https://help.example/3")},
            {QStringLiteral("7"), QStringLiteral("https://help.example/default")},
            {QStringLiteral(""), QStringLiteral("https://help.example/default")},
            {QStringLiteral("12345"),
             QStringLiteral("tencent://message/?uin=12345&amp;Site=Vantor%20%26%20Co&amp;Menu=yes")},
            // An account that is not all digits never reaches the link.
            {QStringLiteral("123&Menu=no"), QStringLiteral("https://help.example/default")},
            {QStringLiteral("12 34"), QStringLiteral("https://help.example/default")},
        };
        for (const auto& [code, address] : cases)
            QVERIFY2(contactAddress(code, config) == address, qPrintable(code));
        // A configured text that does not decipher is no address.
        config.contacts[1] = QStringLiteral("not hex");
        QCOMPARE(contactAddress(QStringLiteral("2"), config), QString());
    }

    void openableAddresses()
    {
        const QString base = m_dir->path();
        QVERIFY(test::writeFile(base + QStringLiteral("/docs/guide.html"), "<p>guide</p>")
                && test::writeFile(base + QStringLiteral("/x.html"), "x"));
        const QString prefix = QStringLiteral("tencent://message/?");
        auto open = [&](const QString& address) { return openableAddress(address, prefix, base); };
        QCOMPARE(open(QStringLiteral("https://help.example/a?b=1")),
                 QUrl(QStringLiteral("https://help.example/a?b=1")));
        QCOMPARE(open(QStringLiteral("HTTP://help.example/")), QUrl(QStringLiteral("http://help.example/")));
        QCOMPARE(open(QStringLiteral("tencent://message/?uin=1&amp;Menu=yes")).scheme(), QStringLiteral("tencent"));
        const QUrl guide = open(QStringLiteral("docs/guide.html#contact"));
        QVERIFY(guide.isLocalFile());
        QCOMPARE(guide.toLocalFile(), base + QStringLiteral("/docs/guide.html"));
        QCOMPARE(guide.fragment(), QStringLiteral("contact"));
        QCOMPARE(open(base + QStringLiteral("/x.html")).toLocalFile(), base + QStringLiteral("/x.html"));
        QVERIFY(open(QUrl::fromLocalFile(base + QStringLiteral("/x.html")).toString())
                    .isLocalFile()); // file:///C:/… on Windows
        for (const char* refused : {"", "javascript:alert(1)", "ftp://files.example/x", "smb://host/share",
                                    "mailto:a@b.example", "http:///nohost", "qq://message/?uin=1", "#only", "docs/missing.html",
                                    "file:///nonexistent/x.html"})
            QVERIFY2(!open(QString::fromLatin1(refused)).isValid(), refused);
    }

    void defaultsAndConfigFile()
    {
        const QString file = m_dir->filePath(QStringLiteral("support.ini"));
        SupportConfig::setFilePathForTesting(file);
        // Without a file: the user guide for help and for the default contact, no sites.
        SupportConfig config = SupportConfig::load();
        QCOMPARE(decipherAddress(config.help), QStringLiteral("docs/guide.html"));
        QCOMPARE(decipherAddress(config.defaultContact), QStringLiteral("docs/guide.html#contact"));
        QVERIFY(config.vendorSite.isEmpty() && config.supportSite.isEmpty());
        QCOMPARE(config.chatPrefix, QStringLiteral("tencent://message/?"));
        // Listed keys win, also when empty; the key text comes from the settings.
        QVERIFY(test::writeFile(file, "[support]\nhelp=\nvendorsite=http://v.example\ncontact2="
                                          + enc(QStringLiteral("https://c2")).toUtf8() + "\n"));
        config = SupportConfig::load();
        QCOMPARE(decipherAddress(config.help), QString());
        QCOMPARE(config.vendorSite, QStringLiteral("http://v.example"));
        QCOMPARE(decipherAddress(config.contacts[1]), QStringLiteral("https://c2"));
        SetIniFile(QStringLiteral("support"), QStringLiteral("cipherkey"), QStringLiteral("otherkey"));
        QVERIFY(decipherAddress(config.contacts[1]) != QStringLiteral("https://c2"));
        SupportConfig::setFilePathForTesting(QString());
    }
};

QTEST_GUILESS_MAIN(TestSupportContact)
#include "TestSupportContact.moc"
