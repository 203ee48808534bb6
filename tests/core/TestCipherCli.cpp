// vantor-cli encipher and decipher: the built program, texts and keys in UTF-8 on the command line, one line out.
#include "TestSupport.h"

namespace {

// Each test reaches the program through here. VANTOR_CLI_PATH has to expand to a string literal,
// because QStringLiteral builds its data at compile time and does not accept a runtime path.
vantor::test::ProgramRun runCli(const QStringList& arguments)
{
    return vantor::test::runProgram(QStringLiteral(VANTOR_CLI_PATH), arguments);
}

// ASCII and Chinese together, 6 + 2 * 3 = 12 bytes in UTF-8, so a key passed on in another
// encoding would give other cipher text.
const QString kKey = QStringLiteral("Vantor配置");

} // namespace

class TestCipherCli : public QObject
{
    Q_OBJECT

private slots:
    // Worked out with another DES implementation; the options may also follow the text.
    void knownValue()
    {
        // Four Chinese characters are 12 bytes in UTF-8. They fill two 8-byte blocks, and each
        // block prints as 16 hex digits, which makes 32 digits here.
        const QByteArray cipher = "03F04A269A60DB6E14345220A3933A4A";
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("encipher"), QStringLiteral("--key"), kKey, QStringLiteral("草稿备份")},
              QStringList{QStringLiteral("encipher"), QStringLiteral("草稿备份"), QStringLiteral("--key"), kKey}}) {
            const auto run = runCli(arguments);
            QCOMPARE(run.exitCode, 0);
            // The whole of stdout is compared, so an extra line, a label or a missing newline
            // fails as surely as a wrong digit.
            QCOMPARE(run.out, cipher + '\n');
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        }
        // Encipher prints upper-case digits, but decipher has to take lower-case ones as well.
        for (const QByteArray& text : {cipher, cipher.toLower()}) {
            const auto run =
                runCli({QStringLiteral("decipher"), QStringLiteral("--key"), kKey, QString::fromLatin1(text)});
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(QString::fromUtf8(run.out), QStringLiteral("草稿备份\n"));
        }
    }

    // Qt Test calls this before roundTrip() and then runs that test once for each row.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("chinese path") << QStringLiteral("D:\\剪映草稿\\备份 2024\\片头.mp4");
        QTest::newRow("empty") << QString(); // one block of zeros, deciphered to an empty line: not an error
        // A text that looks just like the option. It gets through only because roundTrip() puts
        // "--" before it.
        QTest::newRow("leading dashes") << QStringLiteral("--key");
    }
    void roundTrip()
    {
        QFETCH(QString, plain);
        // The "--" ends the options, so whatever follows is text even when it starts with dashes.
        const auto enciphered =
            runCli({QStringLiteral("encipher"), QStringLiteral("--key"), kKey, QStringLiteral("--"), plain});
        QCOMPARE(enciphered.exitCode, 0);
        const QByteArray cipher = enciphered.out.trimmed();
        // The byte count is rounded up to whole blocks of 8, with at least one block, at 16 digits
        // a block. The Chinese path has 38 bytes: (38 + 7) / 8 = 5 blocks, 80 digits. The empty
        // text gives 0, raised to 1, so 16 digits. A text of exactly 8 bytes would get no extra
        // block.
        QCOMPARE(cipher.size(), 16 * qMax(qsizetype(1), (plain.toUtf8().size() + 7) / 8));
        QCOMPARE(enciphered.out, cipher + '\n');

        const auto deciphered =
            runCli({QStringLiteral("decipher"), QStringLiteral("--key"), kKey, QString::fromLatin1(cipher)});
        QCOMPARE(deciphered.exitCode, 0);
        QCOMPARE(QString::fromUtf8(deciphered.out), plain + QLatin1Char('\n'));

        // A wrong key is not reported: the program still exits with 0 and only the text differs.
        // Callers cannot use the exit code to tell whether the key was right.
        const auto wrongKey = runCli({QStringLiteral("decipher"), QStringLiteral("--key"),
                                      QStringLiteral("another key"), QString::fromLatin1(cipher)});
        QCOMPARE(wrongKey.exitCode, 0);
        // For the empty text only the exit code is checked under the wrong key.
        if (!plain.isEmpty())
            QVERIFY(QString::fromUtf8(wrongKey.out) != plain + QLatin1Char('\n'));
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::newRow("not a digit") << QStringLiteral("G");
        // The known value with its 16th digit changed to G. The length is still two whole blocks,
        // so only the letter can be the reason for the refusal.
        QTest::newRow("letter inside") << QStringLiteral("03F04A269A60DB6G14345220A3933A4A");
        // Not the counterpart of enciphering an empty text, which gives one block; no digits at
        // all is an error.
        QTest::newRow("empty") << QString();
        // The digits after 0x are a whole valid block, so this row fails on the prefix alone.
        QTest::newRow("prefix") << QStringLiteral("0x03F04A269A60DB6E");
        QTest::newRow("chinese") << QStringLiteral("草稿");
    }
    void malformed()
    {
        QFETCH(QString, cipher);
        const auto run = runCli({QStringLiteral("decipher"), QStringLiteral("--key"), kKey, cipher});
        // Exit code 1 means that the command line was understood but its data was not usable;
        // usage() covers code 2. That is why the usage text must not appear here.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        QVERIFY(!run.err.isEmpty());
        QVERIFY2(!run.err.contains(QStringLiteral("usage:")), qPrintable(run.err));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("encipher nothing") << QStringList{QStringLiteral("encipher")};
        QTest::newRow("encipher without key") << QStringList{QStringLiteral("encipher"), QStringLiteral("text")};
        QTest::newRow("encipher without text")
            << QStringList{QStringLiteral("encipher"), QStringLiteral("--key"), QStringLiteral("k")};
        QTest::newRow("key without value")
            << QStringList{QStringLiteral("encipher"), QStringLiteral("text"), QStringLiteral("--key")};
        // A second --key is refused; neither the first nor the last one wins silently.
        QTest::newRow("two keys") << QStringList{QStringLiteral("encipher"), QStringLiteral("--key"),
                                                 QStringLiteral("a"),        QStringLiteral("--key"),
                                                 QStringLiteral("b"),        QStringLiteral("text")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("encipher"), QStringLiteral("--key"),
                                                       QStringLiteral("k"), QStringLiteral("--upper"),
                                                       QStringLiteral("text")};
        QTest::newRow("decipher without key") << QStringList{QStringLiteral("decipher"), QStringLiteral("41")};
        QTest::newRow("decipher two texts")
            << QStringList{QStringLiteral("decipher"), QStringLiteral("--key"), QStringLiteral("k"),
                           QStringLiteral("41"), QStringLiteral("42")};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        const auto run = runCli(arguments);
        // Wrong arguments give 2 and the usage text on stderr. Stdout stays empty, so a script
        // that captures it never takes the help for a result.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("usage:")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCipherCli)
#include "TestCipherCli.moc"
