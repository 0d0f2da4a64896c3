/*
 * Loads a defaults file once into a parsed JSON object and answers typed lookups from that copy,
 * decoding only the entry asked for. read records the file's identity only after the contents were
 * read. Text that does not parse to an object keeps that identity but leaves the entries empty.
 */
#include "foundation/defaults_snapshot.h"

#include <system_error>

#include "foundation/atomic_file.h"
#include "foundation/defaults_json.h"

namespace tessary::defaults {

namespace {

// A missing key, a malformed entry or a value of another type all give nullopt.
template <class Type>
std::optional<Type> held(const nlohmann::json& entries, const std::string& key) {
  const auto entry = entries.find(key);
  if (entry == entries.end()) return std::nullopt;
  auto value = fromJson(*entry);
  if (!value) return std::nullopt;
  if (auto* typed = std::get_if<Type>(&value->value)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace

DefaultsSnapshot DefaultsSnapshot::read(const std::filesystem::path& file) {
  DefaultsSnapshot snapshot;
  std::optional<FileContents> contents;
  try {
    contents = readFileContentsAndIdentity(file);
  } catch (const std::system_error&) {
    return snapshot;
  }
  if (!contents) return snapshot;
  snapshot.identity_ = contents->identity;
  // With exceptions off, bad text parses to a discarded value, which is not an object, so the
  // entries stay empty.
  auto document = nlohmann::json::parse(contents->text, nullptr, /*allow_exceptions=*/false);
  // Damaged: empty until the file is replaced.
  if (document.is_object()) snapshot.entries_ = std::move(document);
  return snapshot;
}

std::optional<std::string> DefaultsSnapshot::string(const std::string& key) const {
  return held<std::string>(entries_, key);
}

std::optional<DefaultsDate> DefaultsSnapshot::date(const std::string& key) const {
  return held<DefaultsDate>(entries_, key);
}

std::optional<std::unordered_map<std::string, std::string>> DefaultsSnapshot::stringDictionary(
    const std::string& key) const {
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  return stringDictionaryFromJson(*entry);
}

}  // namespace tessary::defaults
