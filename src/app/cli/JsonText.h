#pragma once

#include <QString>

namespace vantor::cli {

// `text` as a JSON string literal, for output written by hand (to keep a key order of our own). Non-ASCII stays
// as it is: the output is UTF-8.
QString jsonString(const QString& text);

} // namespace vantor::cli
