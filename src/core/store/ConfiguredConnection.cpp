#include "store/ConfiguredConnection.h"

#include "shell/IniFile.h"
#include "shell/Locations.h"
#include "store/Connection.h"
#include "store/ConnectionString.h"
#include "store/ExceptionLog.h"
#include "store/Schema.h"
#include "store/UserSecret.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vantor {

namespace {

const QString kSection = QStringLiteral("ConnectionString");
const QString kKey = QStringLiteral("ConnString");
const QString kTag = QStringLiteral("TestDNS");

// Class names in the exception log: QSqlError for what the driver or the server reported, our own names for what
// fails before a driver is asked.
const QString kDriverError = QStringLiteral("QSqlError");
const QString kConnectionStringError = QStringLiteral("ConnectionStringError");
const QString kSecretError = QStringLiteral("UserSecretError");
const QString kWriteError = QStringLiteral("IniWriteError");

int failOpen(const QString& className, const QString& message)
{
    LogException(kTag, className, message);
    return -1;
}

// The log line names the string as well ("could not connect" alone does not say to what), with its passwords
// masked, also where one of them is used as another value (a database or host name).
QString withConnectionString(const QString& message, const Connection& connection)
{
    const QString text = connection.connectionString();
    return ConnectionString::hidePasswords(QStringLiteral("%1 [%2]").arg(message, ConnectionString::maskPasswords(text)),
                                           ConnectionString::passwords(text));
}

} // namespace

int OpenConfiguredConnection(Connection& connection, const QString& fileName, const ConnectionEditor& edit)
{
    try {
        const QString path = Locations::dataFile(fileName);
        connection.setBaseDir(QFileInfo(path).absolutePath());

        // The key counts when it is present, even empty: such a string then fails to open, it is not asked for.
        if (IniFile::hasKey(path, kSection, kKey)) {
            QString plain;
            if (!UserSecret::unprotect(IniFile::read(path, kSection, kKey), &plain)) {
                return failOpen(kSecretError,
                                QStringLiteral("the connection string in \"%1\" was protected for another user or "
                                               "computer and cannot be read here")
                                    .arg(path));
            }
            connection.setConnectionString(plain);
        } else {
            const QString caption = QCoreApplication::translate("vantor::OpenConfiguredConnection", "数据库配置");
            if (!edit || !edit(connection, caption))
                return -1;
            // Written before the open is tried: a string that does not open stays for the user to correct.
            const QString text = connection.connectionString();
            const auto access = ConnectionString::passwords(text).isEmpty() ? IniFile::Access::Default
                                                                             : IniFile::Access::OwnerOnly;
            try {
                IniFile::write(path, kSection, kKey, UserSecret::protect(text), access);
            } catch (const IniWriteError& writeError) {
                return failOpen(kWriteError, QString::fromStdString(writeError.what()));
            }
        }

        ConnectionTarget target;
        QString error;
        if (!ConnectionString::resolve(connection.connectionString(), connection.baseDir(), &target, &error))
            return failOpen(kConnectionStringError, withConnectionString(error, connection));
        if (!connection.open(&error))
            return failOpen(kDriverError, withConnectionString(error, connection));
        if (!ensureSchema(connection, &error)) {
            connection.close();
            return failOpen(kDriverError, withConnectionString(error, connection));
        }
        return 0;
    } catch (const std::exception& exception) {
        connection.close();
        return failOpen(QStringLiteral("std::exception"),
                        ConnectionString::maskPasswords(QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        connection.close();
        return failOpen(QStringLiteral("unknown"), QStringLiteral("unexpected error while opening the database"));
    }
}

} // namespace vantor
