/*
 * Stamps a message, announces the line and appends it to the file of that day. The file is opened
 * and closed for each line, so nothing stays open between calls.
 */
#include "shell/Logger.h"

#include "shell/Locations.h"

#include <QFile>

namespace vantor {

Logger::Logger(QObject* parent)
    : QObject(parent)
{
}

void Logger::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString Logger::formatLine(const QDateTime& time, const QString& message)
{
    return time.toString(QStringLiteral("yyyyMMdd-HH:mm:ss")) + QStringLiteral("  ") + message;
}

QString Logger::dailyFilePath(const QDate& date)
{
    return Locations::dataDir() + QLatin1Char('/') + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

bool Logger::log(const QString& message, QString* error)
{
    // One reading of the clock serves both the stamp and the file name.
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QString line = formatLine(now, message);
    emit lineAdded(line);

#ifdef Q_OS_WIN
    const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
#else
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
#endif
    // Taken after the signal, so that a directly connected slot may log again without a deadlock.
    QMutexLocker lock(&m_fileMutex);
    QFile file(dailyFilePath(now.date()));
    // The flush brings errors of buffered writing to light here.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = QStringLiteral("Unable to write to %1: %2").arg(file.fileName(), file.errorString());
    return false;
}

} // namespace vantor
