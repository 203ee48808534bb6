#pragma once

#include <QSqlDatabase>
#include <QString>

namespace vantor {

// One named database connection of the process. It keeps its ADO-form connection string and the folder of the
// connection file it came from (relative SQLite files and the data link folder are taken from there), and owns the
// QSqlDatabase registered under its name. Used from the thread that created it only.
class Connection
{
public:
    explicit Connection(const QString& name);
    ~Connection(); // closes and unregisters the QSqlDatabase
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString name() const;
    QString connectionString() const;
    void setConnectionString(const QString& text); // closes the connection if it is open
    QString baseDir() const;
    void setBaseDir(const QString& dir);

    // Resolves the string and opens the database. False with the driver's reason (passwords masked) otherwise.
    bool open(QString* error = nullptr);
    bool isOpen() const;
    void close();

    // The QSqlDatabase of this connection (invalid before the first open).
    QSqlDatabase database() const;
    bool isPostgres() const;

private:
    QString m_name;
    QString m_connectionString;
    QString m_baseDir;
    QString m_sqlName; // the QSqlDatabase's name: unique in the process, even for connections of the same name
};

} // namespace vantor
