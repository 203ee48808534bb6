#pragma once

#include <QString>

#include <functional>

namespace vantor {

class Connection;

// Shows the connection dialog for `connection` with the given caption; true when the user confirmed a string that
// differs from the connection's current one, which has then been set on the connection.
using ConnectionEditor = std::function<bool(Connection& connection, const QString& caption)>;

// Opens `connection` from the configuration file `fileName` (an INI file in the data folder, section
// "ConnectionString", key "ConnString"). Without that key, `edit` is asked with the caption "数据库配置"; a
// confirmed string is written to the file (owner-only when it holds a password, and protected for the current user
// on Windows) before the open is tried. Returns 0 when the connection is open, with its tables in place, and -1
// otherwise; an open that fails is written to the exception log under the tag "TestDNS".
int OpenConfiguredConnection(Connection& connection, const QString& fileName, const ConnectionEditor& edit);

} // namespace vantor
