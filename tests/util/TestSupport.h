#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <QtTest>

namespace vantor {
class Connection;
}

namespace vantor::test {

// A fresh temporary folder that serves as the data folder while the object lives.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A test case whose every test function runs on a fresh data folder, m_dir.
class DataDirTestCase : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<TempDataDir> m_dir;

private slots:
    void init()
    {
        m_dir = std::make_unique<TempDataDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }
};

// The PostgreSQL server the test script started, as a connection string (VANTOR_TEST_PG), or empty.
QString postgresConnectionString();

// Adds the column "engine" with the rows "sqlite" and "postgresql" to a data-driven test.
void addEngineRows();

// A connection string for `engine`: a SQLite file inside `dir`, or the test server. Empty when the engine is not
// available here; VANTOR_SKIP_OR_FAIL_ENGINE below turns that into a skip (or, under the test script, a failure).
QString connectionStringFor(const QString& engine, const QString& dir);

// Drops draft_info and tb_draft_info, so that every test starts on an empty database.
void dropTables(vantor::Connection& connection);
// Opens `connection` on `connString` with empty tables (dropped, then made again); false when either step fails.
bool openEmptyStore(vantor::Connection& connection, const QString& connString);
// The program's first connection, "first", as start-up opens it: DBSetting.dat in the data folder `dataDir` names
// `connString`; the tables are emptied. Null when it cannot be opened.
std::unique_ptr<vantor::Connection> openFirstStore(const TempDataDir& dataDir, const QString& connString);

// Whether a missing PostgreSQL server must fail the test rather than skip it (set by scripts/test).
bool postgresRequired();

// One finished run of a program: exit code -1 when it did not end normally within 30 s. Its output as the program
// means it: the console's "\r\n" of a Windows program reads as "\n" (unixLines).
struct ProgramRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Writes `bytes` to `path`, creating folders; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Text files that the program writes (logs, settings) end their lines the platform's way: "\r\n" on Windows.
// nativeLines turns the "\n" of an expected text into that; unixLines reads such a text back with "\n".
QByteArray nativeLines(QByteArray text);
QString nativeLines(const QString& text);
QByteArray unixLines(QByteArray text);
QString unixLines(const QString& text);

} // namespace vantor::test

#define VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine)                                                              \
    do {                                                                                                             \
        if ((connString).isEmpty()) {                                                                                \
            if (vantor::test::postgresRequired())                                                                    \
                QFAIL(qPrintable(QStringLiteral("engine %1 is not available (VANTOR_TEST_PG unset)").arg(engine)));  \
            QSKIP("PostgreSQL is not available: set VANTOR_TEST_PG or run scripts/test");                            \
        }                                                                                                            \
    } while (0)
