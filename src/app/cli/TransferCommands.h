#pragma once

#include <QStringList>

namespace vantor::cli {

// "vantor-cli mirror SRC DST [--hook-gaps]": makes DST an image of SRC (the folder mirror).
// "vantor-cli copytree SRC DST [--overwrite] [--hook-gaps]": copies the tree SRC into DST; without --overwrite an
// existing target file stays.
// "vantor-cli count DIR [--hook-gaps]": counts the files under DIR.
// Each prints one JSON object: total, processed, updated, deleted, failed, failures [{action, path, reason}] and,
// with --hook-gaps, longest_hook_gap_ms (the longest steady-clock interval between two progress-hook calls; null
// when the hook ran fewer than two times).
// Returns the process exit code: 0, 1 when an operation failed, 2 on bad usage.
int runMirror(const QStringList& arguments);
int runCopyTree(const QStringList& arguments);
int runCount(const QStringList& arguments);

} // namespace vantor::cli
