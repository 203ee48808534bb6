#pragma once

#include <QString>

namespace vantor {

class Connection;

// Creates the tables draft_info and tb_draft_info on an open connection that lacks them, in one transaction, in the
// dialect of its engine (SQLite or PostgreSQL). Tables that exist are left alone. Then, as far as the database can
// be written, an index of tb_draft_info on draft_fold_path_src for the lookups by source (a database that cannot be
// written is used without it). False with a reason when the tables cannot be made.
bool ensureSchema(Connection& connection, QString* error = nullptr);

} // namespace vantor
