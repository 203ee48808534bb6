// Work on the store on a worker thread: its own connection on the owner's string, lines, progress and handed-over
// calls in order on the owner's thread, finished last; a database in memory worked on at once with the owner's connection; a
// connection that cannot be opened.
#include "store/Connection.h"
#include "store/Sql.h"
#include "store/StoreJob.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace vantor;

class TestStoreJob : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void worksOnAThreadOfItsOwnAndReportsInOrder_data() { test::addEngineRows(); }
    void worksOnAThreadOfItsOwnAndReportsInOrder()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("owner"));
        QVERIFY(test::openEmptyStore(store, connString));

        StoreJob job;
        QStringList lines;
        QList<qint64> figures;
        bool endedAfterLines = false;
        connect(&job, &StoreJob::lineAdded, this, [&](const QString& line) { lines << line; });
        connect(&job, &StoreJob::progressed, this, [&](qint64 done, qint64) { figures << done; });
        QSignalSpy finished(&job, &StoreJob::finished);
        connect(&job, &StoreJob::finished, this, [&] { endedAfterLines = lines.size() == 2000; });

        QList<QPair<Qt::HANDLE, qsizetype>> handedOver;
        Qt::HANDLE workerThread = nullptr;
        std::atomic<bool> release{false};
        QVERIFY(job.start(store, [&](Connection& own, StoreJobContext& context) {
            workerThread = QThread::currentThreadId();
            while (!release)
                QThread::msleep(1);
            // Its own connection: what it writes, the owner's connection reads once it is committed.
            ExecSql(own, QStringLiteral("INSERT INTO draft_info (draft_name) VALUES (?)"), {QStringLiteral("from job")});
            for (int i = 0; i < 2000; ++i) {
                context.log(QString::number(i));
                context.progress(i + 1, 2000);
                if (i % 500 == 499) // a part of the result, on the owner's thread after the lines before it
                    context.handOver([&handedOver, &lines] {
                        handedOver << qMakePair(QThread::currentThreadId(), lines.size());
                    });
            }
        }));
        QVERIFY(job.isActive());
        QVERIFY(!job.start(store, [](Connection&, StoreJobContext&) {})); // one at a time
        release = true;
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!job.isActive());
        QVERIFY(workerThread != QThread::currentThreadId());
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(endedAfterLines);
        const QList<QPair<Qt::HANDLE, qsizetype>> expected = {{QThread::currentThreadId(), 500},
                                                              {QThread::currentThreadId(), 1000},
                                                              {QThread::currentThreadId(), 1500},
                                                              {QThread::currentThreadId(), 2000}};
        QCOMPARE(handedOver, expected);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), QString::number(i));
        QVERIFY(!figures.isEmpty());
        QCOMPARE(figures.last(), 2000); // figures given faster than taken are merged; the last one arrives
        Dataset rows;
        QVERIFY(OpenQuery(store, rows, QStringLiteral("SELECT draft_name FROM draft_info")));
        QCOMPARE(rows.recordCount(), 1);

        // The object can run the next job.
        QVERIFY(job.start(store, [](Connection&, StoreJobContext& context) { context.log(QStringLiteral("again")); }));
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(lines.last(), QStringLiteral("again"));
    }

    void aDatabaseInMemoryIsWorkedOnWithTheOwnersConnection()
    {
        Connection store(QStringLiteral("owner"));
        QVERIFY(test::openEmptyStore(store, QStringLiteral("Provider=SQLite;Data Source=:memory:")));
        StoreJob job;
        QSignalSpy finished(&job, &StoreJob::finished);
        Connection* used = nullptr;
        QVERIFY(job.start(store, [&](Connection& own, StoreJobContext& context) {
            used = &own;
            context.log(QStringLiteral("in memory"));
        }));
        QCOMPARE(used, &store);
        QCOMPARE(finished.size(), 0); // the end still comes through the event loop
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
    }

    void aConnectionThatCannotBeOpenedRunsNoWork()
    {
        Connection store(QStringLiteral("owner"));
        QVERIFY(test::openEmptyStore(store, test::connectionStringFor(QStringLiteral("sqlite"), m_dir->path())));
        // The worker opens the owner's string afresh: a folder that has gone since cannot hold the database.
        store.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + m_dir->filePath(QStringLiteral("gone/x.db")));
        StoreJob job;
        QSignalSpy finished(&job, &StoreJob::finished);
        bool ran = false;
        QVERIFY(job.start(store, [&](Connection&, StoreJobContext&) { ran = true; }));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!finished.at(0).at(1).toString().isEmpty());
        QVERIFY(!ran);
    }

    void destructionStopsAndWaits()
    {
        Connection store(QStringLiteral("owner"));
        QVERIFY(test::openEmptyStore(store, test::connectionStringFor(QStringLiteral("sqlite"), m_dir->path())));
        std::atomic<bool> sawStop{false};
        {
            StoreJob job;
            QVERIFY(job.start(store, [&](Connection&, StoreJobContext& context) {
                while (!context.stopRequested())
                    QThread::msleep(1);
                sawStop = true;
                context.log(QStringLiteral("never delivered"));
            }));
        }
        QVERIFY(sawStop);
        QCoreApplication::processEvents(); // nothing is left to deliver to a job that is gone
    }
};

QTEST_GUILESS_MAIN(TestStoreJob)
#include "TestStoreJob.moc"
