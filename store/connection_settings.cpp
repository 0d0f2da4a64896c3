#include "store/connection_settings.h"

namespace tessary::store {

void applyConnectionSettings(SQLite::Database& database) { database.exec("PRAGMA synchronous = NORMAL"); }

}  // namespace tessary::store
