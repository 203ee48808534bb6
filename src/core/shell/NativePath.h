#pragma once

#include <QString>

#include <filesystem>

namespace vantor {

// A folder or file name as the user or the store gives it, to the path the file engine takes, and back: the wide
// text on Windows, the file-name encoding (QFile::encodeName) elsewhere. Nothing else changes: no trimming, no
// separators turned, nothing resolved.
std::filesystem::path toNativePath(const QString& text);
QString fromNativePath(const std::filesystem::path& path);

// `path` itself when it is an existing folder, else the nearest of its parents that is (taken part by part as
// written, nothing cleaned: ".." after a link goes where the system takes it); empty when none is.
QString nearestExistingFolder(const QString& path);

} // namespace vantor
