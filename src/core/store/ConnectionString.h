#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace vantor {

// What a connection string resolves to: a Qt SQL driver and its settings.
struct ConnectionTarget
{
    QString driver;       // "QSQLITE" or "QPSQL"
    QString databaseName; // SQLite: absolute file path; PostgreSQL: database name
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString options;      // driver connect options, if any
};

// Connection strings keep the ADO form "Key=Value;Key=Value". Keys match without regard to case; a value may be
// enclosed in double or single quotes (to hold ';'), a doubled quote inside stands for one.
//
// Providers:
//   Provider=SQLite;Data Source=<file>          relative file names are taken beside the connection file
//   Provider=PostgreSQL;Host=<host>;Port=<port>;Database=<name>;User ID=<user>;Password=<password>
//     (also accepted: Server or Data Source for Host; Initial Catalog or Location for Database;
//      User, Username or UID for User ID; PWD for Password)
//   FILE NAME=<path of a .udl data link file>   the string is read from that file
class ConnectionString
{
public:
    using Pairs = QList<QPair<QString, QString>>;

    static Pairs parse(const QString& text);
    // Quotes a value where it needs it, so that parse(compose(p)) == p.
    static QString compose(const Pairs& pairs);
    // The value of the first key that matches one of `keys`, or a null text.
    static QString value(const Pairs& pairs, const QStringList& keys);

    // "FILE NAME=" prefix (the comparison ignores case, as ADO's does).
    static bool isDataLinkReference(const QString& text);
    static QString dataLinkPath(const QString& text);

    // Resolves `text` (following a data link reference) into a driver target. `baseDir` is the folder of the
    // connection file: relative SQLite files are taken there. False with a reason in `error` for an unknown
    // provider, a missing data source or an unreadable data link file.
    static bool resolve(const QString& text, const QString& baseDir, ConnectionTarget* target, QString* error);

    // The text with every password value replaced by "******", for display and log lines.
    static QString maskPasswords(const QString& text);
    // The password values of the text (empty list when none).
    static QStringList passwords(const QString& text);
    // `message` with every literal occurrence of the passwords replaced by "******": drivers quote what they were
    // given (a database or host name, a path), and a password may stand there too.
    static QString hidePasswords(QString message, const QStringList& passwords);
};

} // namespace vantor
