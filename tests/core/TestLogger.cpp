// The log line, the daily files, the crash-log line and the wait.
#include "TestSupport.h"

#include "shell/CrashLog.h"
#include "shell/Locations.h"
#include "shell/Logger.h"
#include "shell/Version.h"
#include "shell/Waits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace vantor;
using vantor::test::nativeLines;
using vantor::test::readFile;
using vantor::test::unixLines;

// Checks logging against real files in one temporary folder that lives as long as the test object.
// init() points the data folder back at it before every test function, so a test may redirect the
// folder without touching the next one. The files stay, however: the logging tests use dates of
// their own, and crashLine needs the plain file left by
// unwritableFileIsReportedAfterTheLineWasAnnounced, so their order matters.
class TestLogger : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void init() { Locations::setDataDirForTesting(m_dir.path()); }

    void linesGoToPaneAndDailyFileInOrder()
    {
        Logger logger;
        // Hour, minute and second have one digit each, so the expected 09:05:07 also proves the
        // zero padding.
        const QDateTime at(QDate(2026, 12, 14), QTime(9, 5, 7));
        logger.setClock([at] { return at; });
        QSignalSpy spy(&logger, &Logger::lineAdded);
        QVERIFY(logger.log(QStringLiteral("第一行 o'brien")));
        QVERIFY(logger.log(QStringLiteral("second 🎬")));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("20261214-09:05:07  第一行 o'brien"));
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("20261214.log"))),
                 nativeLines(QStringLiteral("20261214-09:05:07  第一行 o'brien\n20261214-09:05:07  second 🎬\n").toUtf8()));
    }

    void midnightSplitsTheFiles()
    {
        Logger logger;
        QDateTime now(QDate(2026, 12, 31), QTime(23, 59, 59));
        // Captured by reference, so assigning `now` below moves the logger's time; the file must
        // be chosen at each log call, not when the logger is made.
        logger.setClock([&now] { return now; });
        QVERIFY(logger.log(QStringLiteral("before")));
        now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0));
        QVERIFY(logger.log(QStringLiteral("after")));
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("20261231.log"))), nativeLines(QByteArray("20261231-23:59:59  before\n")));
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("20270101.log"))), nativeLines(QByteArray("20270101-00:00:00  after\n")));
    }

    void unwritableFileIsReportedAfterTheLineWasAnnounced()
    {
        // A path below a regular file can never become a folder, so the write fails whatever
        // rights the user has.
        QVERIFY(vantor::test::writeFile(m_dir.filePath(QStringLiteral("plain")), "x"));
        Locations::setDataDirForTesting(m_dir.filePath(QStringLiteral("plain/below")));
        Logger logger;
        QSignalSpy spy(&logger, &Logger::lineAdded);
        QString error;
        QVERIFY(!logger.log(QStringLiteral("lost"), &error));
        // log() returned false, yet the pane still got its line: the signal does not depend on the
        // file.
        QCOMPARE(spy.size(), 1);
        QVERIFY(error.startsWith(QStringLiteral("Unable to write to ")));
    }

    void crashLine()
    {
        const QString line = formatCrashLine(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("boom"));
        QVERIFY2(line.endsWith(QStringLiteral(" An Error Has occurred :boom")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("03:04:05")) || line.contains(QStringLiteral("3:04:05")), qPrintable(line));
        writeCrashLine(QStringLiteral("one"));
        writeCrashLine(QStringLiteral("two"));
        const QList<QByteArray> lines = unixLines(readFile(Locations::crashLogPath())).split('\n');
        // Two lines, each ended by a newline, split into three parts with an empty last one. A
        // crash line written by an earlier test would break this count.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].endsWith(" An Error Has occurred :two"));
        // An unwritable crash log is passed over.
        Locations::setDataDirForTesting(m_dir.filePath(QStringLiteral("plain/below")));
        writeCrashLine(QStringLiteral("nowhere"));
    }

    void versionText()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(GetProgramVersion()).hasMatch());
        QCOMPARE(versionTextOrFallback(QString()), QStringLiteral("1.0.1.10"));
        QCOMPARE(versionTextOrFallback(QStringLiteral("1.1.8.1")), QStringLiteral("1.1.8.1"));
    }

    void sleepnKeepsEventsFlowing()
    {
        bool fired = false;
        // Nothing else runs the event loop before the check, so this can fire only from inside
        // sleepn.
        QTimer::singleShot(20, [&fired] { fired = true; });
        QElapsedTimer timer;
        timer.start();
        sleepn(120);
        QVERIFY(timer.elapsed() >= 120);
        QVERIFY(fired);
        timer.restart();
        sleepn(0);
        // A wait of zero must still take time; less than 9 ms fails.
        QVERIFY(timer.elapsed() >= 9);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "TestLogger.moc"
