/*
 * Ties a stored connection string to one entry in Qt's process-wide registry of SQL connections.
 * The object holds no QSqlDatabase itself: its methods look the entry up by m_sqlName, which
 * open() registers on first use and the destructor removes. Setting the string or the folder only
 * stores it; open() resolves both into a driver target, so they must be set before it.
 */
#include "store/Connection.h"

#include "store/ConnectionString.h"

#include <QSqlError>
#include <QStringList>

#include <atomic>

namespace vantor {

namespace {

QString uniqueSqlName(const QString& name)
{
    // Atomic, so connections made on different threads still get different numbers: the first two
    // named "main" become "vantor:main:1" and "vantor:main:2".
    static std::atomic<quint64> counter{0};
    return QStringLiteral("vantor:%1:%2").arg(name).arg(++counter);
}

} // namespace

Connection::Connection(const QString& name)
    : m_name(name)
    , m_sqlName(uniqueSqlName(name))
{
}

Connection::~Connection()
{
    // Closed before the entry is removed, as Qt expects no connection to be in use when its name
    // is unregistered.
    close();
    if (QSqlDatabase::contains(m_sqlName))
        QSqlDatabase::removeDatabase(m_sqlName);
}

QString Connection::name() const
{
    return m_name;
}

QString Connection::connectionString() const
{
    return m_connectionString;
}

void Connection::setConnectionString(const QString& text)
{
    close();
    m_connectionString = text;
}

QString Connection::baseDir() const
{
    return m_baseDir;
}

void Connection::setBaseDir(const QString& dir)
{
    m_baseDir = dir;
}

bool Connection::open(QString* error)
{
    close();
    QStringList secrets = ConnectionString::passwords(m_connectionString);
    // Holds the secrets by reference, so a password appended after resolving is hidden in later
    // failures too.
    auto fail = [&](const QString& reason) {
        if (error)
            *error = ConnectionString::maskPasswords(ConnectionString::hidePasswords(reason, secrets));
        return false;
    };

    ConnectionTarget target;
    QString reason;
    if (!ConnectionString::resolve(m_connectionString, m_baseDir, &target, &reason))
        return fail(reason);
    secrets.append(target.password); // it may come from a data link file
    if (!QSqlDatabase::isDriverAvailable(target.driver))
        return fail(QStringLiteral("the Qt SQL driver %1 is not installed").arg(target.driver));

    // An entry's driver is fixed when it is added, so a change of provider needs a new entry; with
    // the same driver it is reused and only its settings are replaced.
    if (QSqlDatabase::contains(m_sqlName) && QSqlDatabase::database(m_sqlName, false).driverName() != target.driver)
        QSqlDatabase::removeDatabase(m_sqlName);
    QSqlDatabase db = QSqlDatabase::contains(m_sqlName) ? QSqlDatabase::database(m_sqlName, false)
                                                        : QSqlDatabase::addDatabase(target.driver, m_sqlName);
    db.setDatabaseName(target.databaseName);
    db.setHostName(target.host);
    db.setPort(target.port);
    db.setUserName(target.user);
    db.setPassword(target.password);
    db.setConnectOptions(target.options);
    if (db.open())
        return true;

    const QSqlError sqlError = db.lastError();
    QString text = sqlError.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("the database could not be opened");
    return fail(text);
}

bool Connection::isOpen() const
{
    // The false argument matters: by default database() would open a closed connection during the
    // lookup.
    return QSqlDatabase::contains(m_sqlName) && QSqlDatabase::database(m_sqlName, false).isOpen();
}

void Connection::close()
{
    if (QSqlDatabase::contains(m_sqlName))
        QSqlDatabase::database(m_sqlName, false).close();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::contains(m_sqlName) ? QSqlDatabase::database(m_sqlName, false) : QSqlDatabase();
}

bool Connection::isPostgres() const
{
    // Once registered, the entry's driver answers. Before that the string is resolved, which may
    // read a data link file, and a failed resolve gives false.
    if (QSqlDatabase::contains(m_sqlName))
        return QSqlDatabase::database(m_sqlName, false).driverName() == QLatin1String("QPSQL");
    ConnectionTarget target;
    return ConnectionString::resolve(m_connectionString, m_baseDir, &target, nullptr)
        && target.driver == QLatin1String("QPSQL");
}

} // namespace vantor
