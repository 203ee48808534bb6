/*
 * Checks the exception log through the file it leaves on disk: the shape of one entry, appending
 * to a log marked read-only, and silence when the log cannot be created. Each test calls
 * LogException and then reads back whatever Locations::exceptionLogPath() names. The path depends
 * on the data folder, so a test that redirects the folder must do so before it logs. Entry counts
 * rely on the log being absent or written by the test itself beforehand.
 */
#include "shell/Locations.h"
#include "store/ExceptionLog.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vantor;

namespace {

#ifdef Q_OS_WIN
// The file is compared as raw bytes, so the expected line ending has to follow the platform.
const QByteArray kLineEnd("\r\n");
#else
const QByteArray kLineEnd("\n");
#endif

} // namespace

class TestExceptionLog : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void lineFormat_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << "could not connect" << "could not connect";
        // Each run of line breaks and tabs becomes one space and the trailing break is dropped,
        // which keeps an entry on one line.
        QTest::newRow("driver text in several lines")
            << "connection refused\n\tIs the server running?\n" << "connection refused Is the server running?";
        // The message is the last field, so a "~~" inside it does no harm, and "%1" must come
        // through without being filled in as a placeholder.
        QTest::newRow("unicode and separators kept") << "草稿 ~~ 50% %1" << "草稿 ~~ 50% %1";
    }
    void lineFormat()
    {
        QFETCH(QString, message);
        QFETCH(QString, logged);
        LogException(QStringLiteral("TestDNS"), QStringLiteral("QSqlError"), message);

        const QByteArray bytes = test::readFile(Locations::exceptionLogPath());
        QVERIFY(bytes.endsWith(kLineEnd));
        // Exactly one line ending means one entry, so this data row must have started without a
        // log.
        QCOMPARE(bytes.count(kLineEnd), 1);
        const QString line = QString::fromUtf8(bytes.chopped(kLineEnd.size()));
        // The greedy last group takes everything after the fourth separator, including any further
        // "~~" in the message.
        static const QRegularExpression format(
            QStringLiteral("^(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2})~~Exception~~TestDNS~~QSqlError~~(.*)$"));
        const QRegularExpressionMatch match = format.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(2), logged);
        const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        // The stamp carries no zone and is read as local time; a difference of 59 seconds passes,
        // 60 does not.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void readOnlyLogIsExtended()
    {
        const QString path = Locations::exceptionLogPath();
        const QByteArray earlier = "2020/01/02 03:04:05~~Exception~~TestDNS~~QSqlError~~earlier" + kLineEnd;
        QVERIFY(test::writeFile(path, earlier));
        // No write bit for anyone, so a plain open for appending would be refused to an ordinary
        // user.
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(path, readOnly));

        LogException(QStringLiteral("TestDNS"), QStringLiteral("QSqlError"), QStringLiteral("later"));

        // permissions() also reports bits for the current user, which would upset an exact
        // comparison, so only owner, group and other are kept.
        const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
#ifdef Q_OS_WIN
        Q_UNUSED(modeBits); // one read-only attribute for everybody: the log is writable again
        QVERIFY(QFileInfo(path).isWritable());
#else
        // Only the owner's write bit may be added: 0444 becomes 0644, and group and others gain
        // nothing.
        QCOMPARE(int(QFile::permissions(path) & modeBits), int(readOnly | QFile::WriteOwner));
#endif
        const QByteArray bytes = test::readFile(path);
        QVERIFY(bytes.startsWith(earlier));
        // Looking only past the earlier entry proves that the new one was appended; its leading
        // time is left unchecked because it varies.
        QVERIFY(bytes.mid(earlier.size()).endsWith(QByteArray("~~Exception~~TestDNS~~QSqlError~~later" + kLineEnd)));
        QCOMPARE(bytes.count(kLineEnd), 2);
    }

    // The data folder lies below a regular file: nothing can be created there, and the caller goes on.
    void unwritableLocationIsSwallowed()
    {
        // A file in place of a parent folder blocks creation even for root, whom permission bits
        // would not stop.
        const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
        QVERIFY(test::writeFile(blocker, "not a folder"));
        Locations::setDataDirForTesting(blocker + QStringLiteral("/data"));

        LogException(QStringLiteral("TestDNS"), QStringLiteral("QSqlError"), QStringLiteral("lost"));
        // The lower-level writer is called directly as well, so both entry points have to return
        // normally for the checks below to run.
        writeExceptionLogEntry(QStringLiteral("lost too"));

        QVERIFY(!QFile::exists(Locations::exceptionLogPath()));
        QCOMPARE(test::readFile(blocker), QByteArray("not a folder"));
    }

private:
};

QTEST_GUILESS_MAIN(TestExceptionLog)
#include "TestExceptionLog.moc"
