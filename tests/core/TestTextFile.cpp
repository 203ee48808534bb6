// Text files of the editor and of tools that re-save them: encodings by mark and content, and open failures.
#include "TestSupport.h"

#include "catalogue/TextFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>

using namespace vantor;

namespace {

// An index excerpt with Chinese, a 4-byte emoji, an apostrophe and commas.
const QString kText =
    QStringLiteral("{\"all_draft_store\":[{\"draft_name\":\"Tom's 草稿, 第1集 😀\",\"draft_id\":\"A,B\"}]}");

QByteArray encoded(QStringConverter::Encoding encoding, const QString& text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

} // namespace

class TestTextFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // The same text in every form the editor or other tools write: identical after reading, and the type as marked.
    void readAndType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
#ifndef Q_OS_WIN
        QStringEncoder gb18030("GB18030");
        QVERIFY(gb18030.isValid());
#endif
        const QByteArray utf8 = kText.toUtf8();
        QTest::newRow("utf-8") << utf8 << "tfUtf8-nobom";
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + utf8 << "tfUtf8";
        QTest::newRow("utf-8 with the mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF") + utf8 << "tfUtf8";
        QTest::newRow("utf-16 le with mark")
            << QByteArray("\xFF\xFE") + encoded(QStringConverter::Utf16LE, kText) << "tfUnicode";
        QTest::newRow("utf-16 be with mark")
            << QByteArray("\xFE\xFF") + encoded(QStringConverter::Utf16BE, kText) << "tfUnicodeBigEndian";
#ifndef Q_OS_WIN
        QTest::newRow("gb18030") << QByteArray(gb18030.encode(kText)) << "tfANSI";
#endif
    }
#ifdef Q_OS_WIN
    // A Windows program reads legacy text in the system's code page: 936 on a Chinese system (the Wine runs), which
    // has no emoji.
    void legacyCodePage()
    {
        const QString path = m_dir.filePath(QStringLiteral("索引.json"));
        QVERIFY(test::writeFile(path, QByteArray("\xB2\xDD\xB8\xE5")));
        QCOMPARE(ReadTextFile(path), QStringLiteral("草稿"));
        QCOMPARE(GetTextType(path), QStringLiteral("tfANSI"));
    }
#endif
    void readAndType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        const QString path = m_dir.filePath(QStringLiteral("索引.json"));
        QVERIFY(test::writeFile(path, bytes));
        QCOMPARE(ReadTextFile(path), kText);
        // The import's byte form: UTF-8 whatever the file's encoding, without a mark.
        QCOMPARE(ReadTextFileUtf8(path), kText.toUtf8());
        QCOMPARE(GetTextType(path), type);
    }

    void typeOfOtherFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::newRow("ascii") << QByteArray("{\"draft_ids\":3}") << "tfUtf8-nobom";
        QTest::newRow("empty") << QByteArray() << "tfUtf8-nobom";
        QTest::newRow("latin-1 byte") << QByteArray("caf\xE9 au lait") << "tfANSI";
        // "锘你" in GB18030: its first two bytes are those of the UTF-8 mark, the third is not.
        QTest::newRow("legacy text opening like a mark") << QByteArray("\xEF\xBB\xC4\xE3") << "tfANSI";
    }
    void typeOfOtherFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        const QString path = m_dir.filePath(QStringLiteral("other.txt"));
        QVERIFY(test::writeFile(path, bytes));
        QCOMPARE(GetTextType(path), type);
    }

    void looksLikeUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ascii") << QByteArray("plain") << true;
        QTest::newRow("2 and 3 bytes") << QByteArray("\xC3\xA9 \xE8\x8D\x89") << true;
        QTest::newRow("4 bytes (emoji)") << QByteArray("a\xF0\x9F\x98\x80z") << true;
        QTest::newRow("4 bytes, highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("cut off at the end, 3 bytes") << QByteArray("ab\xE8\x8D") << true;
        QTest::newRow("cut off at the end, 4 bytes") << QByteArray("ab\xF0\x9F\x98") << true;
        QTest::newRow("cut off in the middle") << QByteArray("\xE8\x8D ok") << false;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
        QTest::newRow("overlong 2 bytes") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong 3 bytes") << QByteArray("\xE0\x80\xAF") << false;
        QTest::newRow("overlong 4 bytes") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
        QTest::newRow("gb18030 text") << QByteArray("\xB2\xDD\xB8\xE5") << false;
    }
    void looksLikeUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QCOMPARE(LooksLikeUtf8(bytes), valid);
    }

    void openFailureThrows()
    {
        const QString path = m_dir.filePath(QStringLiteral("缺少/root_meta_info.json"));
        QCOMPARE(GetTextType(path), QStringLiteral("tfANSI"));
        try {
            ReadTextFile(path);
            QFAIL("no exception");
        } catch (const TextFileOpenError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("cannot open \"%1\": ").arg(QDir::toNativeSeparators(path))),
                     qPrintable(message));
            QVERIFY(message.size() > path.size() + 16); // the OS reason follows
        }
    }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "TestTextFile.moc"
