#pragma once

#include <QStringList>

namespace vantor::cli {

// "vantor-cli encipher --key KEY TEXT": prints the cipher text of TEXT under the key text KEY, as configuration
// texts are stored (upper-case hexadecimal, one line).
// "vantor-cli decipher --key KEY HEX": prints the plain text of the cipher text HEX (one line). A cipher text that
// is empty or holds anything but hexadecimal digits prints nothing and gives exit code 1.
// Texts and keys are taken and printed as UTF-8. "--" ends the options, for a text that starts with "--".
// Returns the process exit code: 0, 1 for a malformed cipher text, 2 on bad usage.
int runEncipher(const QStringList& arguments);
int runDecipher(const QStringList& arguments);

} // namespace vantor::cli
