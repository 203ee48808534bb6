#pragma once

#include <QString>

namespace vantor {

// The program's version text: the build's four-part version ("1.0.2.0"), or "1.0.1.10" when the build carries none.
QString GetProgramVersion();

// The rule behind GetProgramVersion, for a given stored version: empty text becomes "1.0.1.10".
QString versionTextOrFallback(const QString& stored);

} // namespace vantor
