#include "shell/CrashLog.h"

#include "shell/Locations.h"

#include <QFile>
#include <QLocale>

namespace vantor {

QString formatCrashLine(const QDateTime& time, const QString& message)
{
    const QLocale locale = QLocale::system();
    // The long time format without the time zone, as the desktop shows the time.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + time.time().toString(timeFormat.trimmed()) + QStringLiteral(" An Error Has occurred :") + message;
}

void writeCrashLine(const QString& message)
{
    try {
        QFile file(Locations::crashLogPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
#ifdef Q_OS_WIN
        file.write((formatCrashLine(QDateTime::currentDateTime(), message) + QStringLiteral("\r\n")).toUtf8());
#else
        file.write((formatCrashLine(QDateTime::currentDateTime(), message) + QLatin1Char('\n')).toUtf8());
#endif
    } catch (...) {
        // Passed over: the program goes on.
    }
}

} // namespace vantor
