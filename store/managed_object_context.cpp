#include "store/managed_object_context.h"

#include <sqlite3.h>

#include "foundation/unicode_text.h"

namespace tessary::store {

namespace {

// Long enough to outlast another store object's save; short enough that a stuck writer shows up as
// a logged failure instead of a hang.
constexpr int kBusyTimeoutMs = 15000;

// The SQL function tessary_folded(text): the text with canonical Unicode form and folded case, so a
// prefix search finds names whatever their case and Unicode form. Any other value gives NULL.
void foldedFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments) {
  if (argumentCount != 1 || sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const auto folded = caseFoldedText(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(const std::filesystem::path& storeFile,
                                           std::optional<std::string> unavailableReason) {
  if (unavailableReason) {
    unavailableReason_ = std::move(*unavailableReason);
    return;
  }
  try {
    // No OPEN_CREATE: the container made the file; a missing file means the store is gone.
    database_ = std::make_unique<SQLite::Database>(storeFile.string(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    const int result = sqlite3_create_function_v2(database_->getHandle(), "tessary_folded", 1,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldedFunction,
                                                  nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) throw SQLite::Exception(database_->getHandle(), result);
  } catch (const std::exception& error) {
    database_.reset();
    unavailableReason_ = error.what();
  }
}

ManagedObjectContext::~ManagedObjectContext() { discardChanges(); }

SQLite::Database& ManagedObjectContext::database() {
  if (!database_) throw StoreUnavailableError(unavailableReason_);
  return *database_;
}

bool ManagedObjectContext::hasChanges() const {
  return database_ && sqlite3_get_autocommit(database_->getHandle()) == 0;
}

void ManagedObjectContext::beginChanges() {
  if (hasChanges()) return;
  // IMMEDIATE takes the write lock now, so a later write in the transaction cannot fail on a
  // snapshot that another connection's commit made stale.
  database().exec("BEGIN IMMEDIATE");
}

void ManagedObjectContext::save() {
  if (!hasChanges()) return;
  database_->exec("COMMIT");
}

void ManagedObjectContext::discardChanges() noexcept {
  if (!hasChanges()) return;
  sqlite3_exec(database_->getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace tessary::store
