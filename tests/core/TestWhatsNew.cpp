// The what's-new decision over the states of ps.ini's [oemreg] keys, with the file it leaves behind.
#include "TestSupport.h"

#include "notices/WhatsNew.h"
#include "shell/Settings.h"

#include <QFile>

using namespace vantor;

class TestWhatsNew : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void decision_data()
    {
        // Null and empty differ here: decision() writes the file for any value that is not null.
        QTest::addColumn<QByteArray>("before"); // null: no ps.ini
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QByteArray>("after");
        const QByteArray on = "[oemreg]\nbeginbz=1\nversion=1.0.3.0\n";
        const QByteArray off = "[oemreg]\nbeginbz=0\nversion=1.0.3.0\n";
        // The flag is written before the version.
        QTest::newRow("first start ever") << QByteArray() << "1.0.3.0" << true << on;
        // Showing the notice does not clear the flag, so it is due again at the next start.
        QTest::newRow("same version, no button pressed") << on << "1.0.3.0" << true << on;
        QTest::newRow("same version after 下回不看了") << off << "1.0.3.0" << false << off;
        // A changed version outweighs the 0: the flag returns to 1 and the new version is stored.
        QTest::newRow("new version after 下回不看了") << QByteArray("[oemreg]\nbeginbz=0\nversion=1.0.2.0\n")
                                                  << "1.0.3.0" << true << on;
        // The comparison is case-sensitive: -RC against -rc counts as a new version, so the flag
        // is reset and the new spelling stored.
        QTest::newRow("version differs in case only") << QByteArray("[oemreg]\nbeginbz=0\nversion=1.0.3.0-RC\n")
                                                      << "1.0.3.0-rc" << true
                                                      << QByteArray("[oemreg]\nbeginbz=1\nversion=1.0.3.0-rc\n");
        // With the version unchanged, "yes" is not 1, so nothing is shown and the odd value is
        // left as it stands.
        QTest::newRow("flag other than 1") << QByteArray("[oemreg]\nbeginbz=yes\nversion=1.0.3.0\n") << "1.0.3.0"
                                           << false << QByteArray("[oemreg]\nbeginbz=yes\nversion=1.0.3.0\n");
        // The default of 1 applies to reading only; no beginbz line is added to the file.
        QTest::newRow("flag missing counts as 1") << QByteArray("[oemreg]\nversion=1.0.3.0\n") << "1.0.3.0" << true
                                                  << QByteArray("[oemreg]\nversion=1.0.3.0\n");
    }

    void decision()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, version);
        QFETCH(bool, shown);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            QVERIFY(test::writeFile(Settings::path(), before));
        // This call both decides and updates ps.ini, so the file can be checked only after it.
        QCOMPARE(whatsNewDue(version), shown);
        QCOMPARE(test::unixLines(test::readFile(Settings::path())), after);
    }
};

QTEST_GUILESS_MAIN(TestWhatsNew)

#include "TestWhatsNew.moc"
