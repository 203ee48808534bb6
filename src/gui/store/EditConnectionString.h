#pragma once

#include <QString>

class QWidget;

namespace vantor {

class Connection;

// Shows the connection dialog TConnEditForm for `connection` with `caption`. True when the user confirmed a string
// that differs (exactly, case-sensitively) from the connection's current one; it has then been set on the
// connection. Usable as the ConnectionEditor of OpenConfiguredConnection.
bool EditConnectionString(Connection& connection, const QString& caption, QWidget* parent = nullptr);

} // namespace vantor
