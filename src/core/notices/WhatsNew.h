#pragma once

#include <QString>

namespace vantor {

// The what's-new decision of a start, on ps.ini's [oemreg] keys. A program version other than the stored one
// (compared exactly, case included) arms the notice again (beginbz "1") and becomes the stored version; the notice
// is then due when beginbz is exactly "1" ("0" after "下回不看了"; any other text counts as off).
// Throws IniWriteError when ps.ini has to be written and cannot be.
bool whatsNewDue(const QString& programVersion);

} // namespace vantor
