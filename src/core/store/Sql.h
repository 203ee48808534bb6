#pragma once

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSqlQuery;

namespace vantor {

class Connection;

// Values for the "?" placeholders of a statement, in order. Every value reaches SQL as a bound parameter; the
// statement texts themselves are fixed strings.
using SqlParams = QVariantList;

// The rows of one query, read in full when it opens: the row count is known at once, rows are values that can be
// handed to another thread, and the dataset stays valid while other statements run.
class Dataset
{
public:
    bool isOpen() const { return m_open; }
    int recordCount() const { return int(m_rows.size()); }
    const QSqlRecord& record(int row) const { return m_rows.at(row); }
    QVariant value(int row, const QString& column) const { return m_rows.at(row).value(column); }
    // The value as text; NULL reads as empty text, Booleans as "True"/"False".
    QString text(int row, const QString& column) const;
    void close();

private:
    friend bool OpenQuery(Connection&, Dataset&, const QString&, const SqlParams&, QString*);
    bool m_open = false;
    QList<QSqlRecord> m_rows;
};

// Runs one statement that returns no rows. False when the statement is empty or blank (nothing is sent), when the
// connection is not open, or when the database reports an error; `error` then says why. Never throws.
bool ExecSql(Connection& connection, const QString& statement, const SqlParams& params = {},
             QString* error = nullptr);

// Runs the query and hands each row to `onRow` as it is read (forward only, nothing kept): for reading many rows
// without holding them all. False on any error (also one thrown by `onRow`); `error` then says why. Never throws.
bool ForEachRow(Connection& connection, const QString& statement, const SqlParams& params,
                const std::function<void(const QSqlQuery& row)>& onRow, QString* error = nullptr);

// One statement that returns no rows, prepared once and run many times with other values (a batch of inserts): a
// server is spared the preparation of every run. Used on the connection's thread while the connection stays open.
// Never throws.
class PreparedSql
{
public:
    PreparedSql(Connection& connection, const QString& statement);
    ~PreparedSql();
    PreparedSql(const PreparedSql&) = delete;
    PreparedSql& operator=(const PreparedSql&) = delete;
    // Binds `params` in order and runs the statement; prepares it first the first time. False, with the reason,
    // when it cannot be prepared or fails.
    bool exec(const SqlParams& params, QString* error = nullptr);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Closes the dataset, runs the query and reads its rows. False on any error, and the dataset is then closed; `error`
// then says why. Never throws.
bool OpenQuery(Connection& connection, Dataset& dataset, const QString& statement, const SqlParams& params = {},
               QString* error = nullptr);

// A Boolean column as stored by either engine: 1/0 (SQLite), true/false (PostgreSQL), "True"/"False".
bool sqlBool(const QVariant& value);
// The text the product shows for a flag: "True" or "False".
QString boolText(bool value);

} // namespace vantor
