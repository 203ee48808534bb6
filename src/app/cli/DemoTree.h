#pragma once

#include <QStringList>

namespace vantor::cli {

// "vantor-cli make-demo DIR [--drafts N] [--years Y] [--seed S]": writes a demo user-data tree under DIR (as
// XDG_DATA_HOME would hold it) with a draft index, draft folders, covers, metadata and small media files.
// Returns the process exit code.
int runMakeDemo(const QStringList& arguments);

} // namespace vantor::cli
