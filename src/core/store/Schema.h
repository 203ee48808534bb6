#pragma once

#include <QString>

namespace vantor {

class Connection;

// Creates the tables draft_info and tb_draft_info on an open connection that lacks them, in one transaction, in the
// dialect of its engine (SQLite or PostgreSQL). Tables that exist are left alone. False with a reason otherwise.
bool ensureSchema(Connection& connection, QString* error = nullptr);

} // namespace vantor
