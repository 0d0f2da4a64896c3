#pragma once

#include <SQLiteCpp/Database.h>

namespace tessary::store {

// Settings every connection the store opens runs with (they belong to the connection, not the file).
// Under WAL, synchronous = NORMAL: a commit waits for no disk flush, and still survives a crash of
// the app; a power loss may lose the last commits, whose rows the next pass pairs again from the
// folder and the server without a transfer. Only once the file is in WAL mode.
void applyConnectionSettings(SQLite::Database& database);

}  // namespace tessary::store
