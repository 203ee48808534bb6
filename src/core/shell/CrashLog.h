#pragma once

#include <QDateTime>
#include <QString>

namespace vantor {

// The crash log (Locations::crashLogPath()): one line per error that escaped every handler, made of the date and
// time in the user's short date and long time format, " An Error Has occurred :" and the message. Appends, or
// creates the file; a log that cannot be written is passed over.
void writeCrashLine(const QString& message);

QString formatCrashLine(const QDateTime& time, const QString& message);

} // namespace vantor
