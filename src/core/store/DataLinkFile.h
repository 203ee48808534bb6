#pragma once

#include <QString>

namespace vantor {

// Data link (.udl) files: UTF-16 LE text with a byte-order mark, an "[oledb]" line, a comment line
// ("; Everything after this line is an OLE DB initstring"), then the connection string.
class DataLinkFile
{
public:
    // The connection string held by the file: its first line that is neither the "[oledb]" header nor a comment.
    // UTF-16 LE without a mark, UTF-16 BE with one, and UTF-8 are read as well.
    static bool read(const QString& path, QString* connectionString, QString* error);
    static bool write(const QString& path, const QString& connectionString, QString* error);
};

} // namespace vantor
