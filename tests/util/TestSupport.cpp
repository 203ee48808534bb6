/*
 * Supplies the GUI and store tests with a throwaway data folder, database connections on empty
 * tables, child program runs and file helpers. The data folder is process-wide state in Locations,
 * so a TempDataDir has to be alive before code that looks files up there runs. Both store openers
 * drop the two tables before ensureSchema makes them again, because a server database, unlike a
 * temporary folder, outlives a test.
 */
#include "TestSupport.h"

#include "shell/Locations.h"
#include "store/ConfiguredConnection.h"
#include "store/Connection.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>

namespace vantor::test {

TempDataDir::TempDataDir()
{
    Locations::setDataDirForTesting(m_dir.path());
}

TempDataDir::~TempDataDir()
{
    // A newer TempDataDir may already have taken over.
    if (Locations::dataDir() == QDir(m_dir.path()).absolutePath())
        Locations::setDataDirForTesting(QString());
}

QString postgresConnectionString()
{
    return qEnvironmentVariable("VANTOR_TEST_PG");
}

bool postgresRequired()
{
    // Exactly "1" counts: unset, empty or "true" all leave a missing server as a skip.
    return qEnvironmentVariable("VANTOR_REQUIRE_PG") == QLatin1String("1");
}

void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

QString connectionStringFor(const QString& engine, const QString& dir)
{
    if (engine == QLatin1String("sqlite"))
        return QStringLiteral("Provider=SQLite;Data Source=%1").arg(QDir(dir).filePath(QStringLiteral("test.db")));
    // Every engine name other than "sqlite" ends up here, so a misspelt one is taken for
    // PostgreSQL.
    return postgresConnectionString();
}

void dropTables(vantor::Connection& connection)
{
    QSqlQuery query(connection.database());
    query.exec(QStringLiteral("DROP TABLE IF EXISTS draft_info"));
    query.exec(QStringLiteral("DROP TABLE IF EXISTS tb_draft_info"));
}

std::unique_ptr<vantor::Connection> openFirstStore(const TempDataDir& dataDir, const QString& connString)
{
    // The file has to be on disk first, since the connection is opened from the file's name and
    // not from connString.
    if (!writeFile(dataDir.filePath(QStringLiteral("DBSetting.dat")),
                   "[ConnectionString]\nConnString=" + connString.toUtf8() + "\n"))
        return nullptr;
    auto store = std::make_unique<vantor::Connection>(QStringLiteral("first"));
    if (vantor::OpenConfiguredConnection(*store, QStringLiteral("DBSetting.dat"), {}) != 0)
        return nullptr;
    dropTables(*store);
    if (!vantor::ensureSchema(*store))
        return nullptr;
    return store;
}

bool openEmptyStore(vantor::Connection& connection, const QString& connString)
{
    connection.setConnectionString(connString);
    if (!connection.open())
        return false;
    dropTables(connection);
    return vantor::ensureSchema(connection);
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    // A program that fails to start also lands here. The early return keeps exitCode at -1 and
    // drops any output; QProcess's destructor kills a child still running after the 30 s.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = unixLines(process.readAllStandardOutput());
    run.err = unixLines(QString::fromUtf8(process.readAllStandardError()));
    return run;
}

QByteArray nativeLines(QByteArray text)
{
#ifdef Q_OS_WIN
    // Expects bare "\n" endings: "a\r\n" would turn into "a\r\r\n".
    return text.replace("\n", "\r\n");
#else
    return text;
#endif
}

QString nativeLines(const QString& text)
{
    return QString::fromUtf8(nativeLines(text.toUtf8()));
}

QByteArray unixLines(QByteArray text)
{
#ifdef Q_OS_WIN
    return text.replace("\r\n", "\n");
#else
    return text;
#endif
}

QString unixLines(const QString& text)
{
    return QString::fromUtf8(unixLines(text.toUtf8()));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The result can be ignored because a folder that could not be made lets open() below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty array as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vantor::test
