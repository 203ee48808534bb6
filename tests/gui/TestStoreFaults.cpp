// The window when its store fails: a PostgreSQL server that stops before a deletion and during one, a SQLite
// database that another program holds locked. The page says so in a line, nothing crashes, no entry goes whose copy
// is still there, and the next click answers.
#include "RunPageFixture.h"

// CliRunSupport.h has a snapshot() of its own; this test uses its PostgresServer only.
#define snapshot cliSnapshot
#include "../core/CliRunSupport.h"
#undef snapshot

#include "store/Sql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace vantor;
using namespace vantor::test;

class TestStoreFaults : public QObject, public RunPageFixture
{
    Q_OBJECT

public:
    TestStoreFaults()
        : RunPageFixture(ProjectType::Sync)
    {
    }

private:
    // A draft and its copy in `target` with the same bytes and times, so that a deletion may delete the copy.
    void draftWithCopy(const QString& name, const QString& target)
    {
        const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);
        for (const QString& file : QStringList{QStringLiteral("src/") + name + QStringLiteral("/a.txt"),
                                               target + QStringLiteral("/") + name + QStringLiteral("/a.txt")}) {
            write(file, "bytes of " + name.toUtf8());
            QFile handle(path(file));
            QVERIFY(handle.open(QIODevice::ReadWrite) && handle.setFileTime(time, QFileDevice::FileModificationTime));
        }
        addProject(name, QStringLiteral("src/") + name, target);
    }

    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QLatin1String(name)); }

    // Clicks `name`, answers its question Yes, and waits until the run (if one starts) has ended and a line that
    // holds `awaited` is in the pane. The pane's lines since the click.
    QStringList clickAndWait(const char* name, const QString& awaited)
    {
        const int from = lineCount();
        m_answers.push_back(QMessageBox::Yes);
        click(button(name));
        waitForIdle();
        (void)QTest::qWaitFor([&] { return !linesSince(from).filter(awaited).isEmpty(); }, 20000);
        return linesSince(from);
    }

    // The ids of the stored entries, read through a connection of its own.
    static QList<qint64> entryIds(const QString& connString)
    {
        Connection check(QStringLiteral("check"));
        check.setConnectionString(connString);
        Dataset rows;
        QList<qint64> ids;
        if (check.open() && OpenQuery(check, rows, QStringLiteral("SELECT id FROM tb_draft_info ORDER BY id")))
            for (int row = 0; row < rows.recordCount(); ++row)
                ids << rows.value(row, QStringLiteral("id")).toLongLong();
        return ids;
    }

private slots:
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

#ifndef Q_OS_WIN // the server is stopped and started as on Linux (scripts/test's server)
    void postgresStopsUnderTheWindow()
    {
        const QString connString = postgresConnectionString();
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, QStringLiteral("postgresql"));
        QVERIFY(openMainWindow(connString));
        PostgresServer server(*m_store);
        if (!server.why().isEmpty())
            QSKIP(qPrintable(server.why()));
        m_runPage = m_window->findChild<RunPage*>(QStringLiteral("syncPage"));
        QVERIFY(m_runPage);
        draftWithCopy(QStringLiteral("一"), QStringLiteral("dst"));
        draftWithCopy(QStringLiteral("二"), QStringLiteral("dst"));
        const QMap<qint64, bool> entries = storedEntries();
        QCOMPARE(entries.size(), 2);
        const QString done = QStringLiteral("完成批量删除勾选的同步后目标数据!");

        // Stopped before the run: one line, nothing deleted.
        QVERIFY(server.stop());
        QStringList lines = clickAndWait("bsSkinButton55", QStringLiteral("读取勾选的同步项目失败"));
        QVERIFY2(lines.filter(QStringLiteral("读取勾选的同步项目失败: the store cannot be reached")).size() == 1,
                 qPrintable(lines.join(u'\n')));
        QVERIFY(QFileInfo::exists(path("dst/一/a.txt")));
        QVERIFY(server.start());

        // Stopped during the deletion: the copies go, the entries cannot; the page says why and ends its run.
        holdRunWhen([](transfer::SyncEngine&) { return true; });
        const int from = lineCount();
        m_answers.push_back(QMessageBox::Yes);
        click(button("bsSkinButton55"));
        QVERIFY(QTest::qWaitFor([&] { return m_gateReached.load(); }, 20000));
        QVERIFY(server.stop());
        m_gateOpen = true;
        QVERIFY(waitForIdle());
        QVERIFY(QTest::qWaitFor([&] { return linesSince(from).contains(done); }, 20000));
        lines = linesSince(from);
        QVERIFY2(lines.filter(QStringLiteral("删除同步项目失败:")).filter(QStringLiteral("the store cannot be reached")).size()
                     == 1,
                 qPrintable(lines.join(u'\n')));
        QVERIFY(!QFileInfo::exists(path("dst/一")));
        QVERIFY(server.start());
        m_runPage->setRunHookForTesting({});
        QCOMPARE(entryIds(connString), entries.keys());

        // The next click answers: the copies are gone, so are their entries now.
        lines = clickAndWait("bsSkinButton55", done);
        QVERIFY2(lines.contains(done), qPrintable(lines.join(u'\n')));
        QVERIFY(storedEntries().isEmpty());
    }
#endif

    // Another program holds the SQLite database: exclusively (nothing can be read: the deletion does not begin), or
    // for writing (the backups go, their entries cannot). One line, the entries stay, and once the other program
    // lets go the next click completes.
    void sqliteLockedUnderTheWindow_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("says");
        QTest::newRow("exclusive") << "BEGIN EXCLUSIVE" << "读取勾选的备份项目失败:";
        QTest::newRow("immediate") << "BEGIN IMMEDIATE" << "删除备份项目失败:";
    }
    void sqliteLockedUnderTheWindow()
    {
        QFETCH(QString, lock);
        QFETCH(QString, says);
        m_type = ProjectType::Backup;
        QVERIFY(openMainWindow(connectionStringFor(QStringLiteral("sqlite"), m_data->path())));
        m_runPage = m_window->findChild<RunPage*>(QStringLiteral("backupPage"));
        draftWithCopy(QStringLiteral("稿"), QStringLiteral("bak"));
        const QMap<qint64, bool> entries = storedEntries();
        const QString done = QStringLiteral("完成批量删除勾选的备份后数据!");
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(m_data->filePath(QStringLiteral("test.db")));
            QVERIFY(holder.open());
            QSqlQuery query(holder);
            QVERIFY2(query.exec(lock), qPrintable(query.lastError().text()));
            const QStringList lines = clickAndWait("bsSkinButton116", lock.contains(QLatin1String("IMMEDIATE")) ? done : says);
            QVERIFY2(lines.filter(says).filter(QStringLiteral("locked")).size() == 1, qPrintable(lines.join(u'\n')));
            holder.rollback();
            holder.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QCOMPARE(storedEntries(), entries);

        const QStringList lines = clickAndWait("bsSkinButton116", done);
        QVERIFY2(lines.contains(done) && lines.filter(QStringLiteral("失败")).isEmpty(), qPrintable(lines.join(u'\n')));
        QVERIFY(storedEntries().isEmpty());
        QVERIFY(!QFileInfo::exists(path("bak/稿")));
    }
};

QTEST_MAIN(TestStoreFaults)
#include "TestStoreFaults.moc"
