#include "store/ExceptionLog.h"

#include "shell/Locations.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

namespace vantor {

namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Driver messages come in several lines; the log keeps one line per entry.
QString oneLine(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+[ \\t]*"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

} // namespace

void writeExceptionLogEntry(const QString& text)
{
    try {
        const QMutexLocker lock(&logMutex());
        const QString path = Locations::exceptionLogPath();
        // The bits, not QFileInfo::isWritable(): that asks the OS whether we may write, which is "yes" for root
        // and administrators even when the file is marked read-only.
        if (QFile::exists(path)) {
            const QFile::Permissions permissions = QFile::permissions(path);
            if (!permissions.testFlag(QFile::WriteOwner))
                QFile::setPermissions(path, permissions | QFile::WriteOwner);
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
            + QStringLiteral("~~") + oneLine(text);
        file.write(line.toUtf8() + kLineEnd);
    } catch (...) {
        // The log is the last resort: nothing may escape from here.
    }
}

void LogException(const QString& tag, const QString& className, const QString& message)
{
    try {
        writeExceptionLogEntry(QStringLiteral("Exception~~%1~~%2~~%3").arg(tag, className, message));
    } catch (...) {
    }
}

} // namespace vantor
