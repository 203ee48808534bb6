#pragma once

#include <QString>

namespace vantor {

// The exception log "PerSonInCome.log" (Locations::exceptionLogPath()). One line per entry:
// "yyyy/MM/dd HH:mm:ss~~Exception~~<tag>~~<class name>~~<message>". A read-only file is made writable and extended.
// Writing never fails its caller: every error inside is swallowed and the entry is then lost.
void LogException(const QString& tag, const QString& className, const QString& message);

// Appends "<time stamp>~~<text>" as one line.
void writeExceptionLogEntry(const QString& text);

} // namespace vantor
