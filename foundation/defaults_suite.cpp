#include "foundation/defaults_suite.h"

#include <system_error>
#include <utility>

#include "foundation/atomic_file.h"
#include "foundation/defaults_json.h"

namespace tessary::defaults {

namespace {

using nlohmann::json;

// The file's entries as they are, undecoded, for a write to change; an empty object when there is
// no file yet. Throws std::system_error when the file is there but cannot be read or is not a JSON
// object: a write built on that would replace the file without the keys it could not see.
json readEntriesToUpdate(const std::filesystem::path& file) {
  const auto text = readFileContents(file);
  if (!text) return json::object();
  json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) {
    throw std::system_error(std::make_error_code(std::errc::bad_message),
                            "Cannot read " + file.string() + ": it does not hold a JSON object");
  }
  return document;
}

// The file's entries for a read, which never fails: a file that cannot be read reads as empty.
json readEntries(const std::filesystem::path& file) {
  try {
    return readEntriesToUpdate(file);
  } catch (const std::system_error&) {
    return json::object();
  }
}

void writeEntries(const std::filesystem::path& file, const json& entries) {
  std::string text;
  try {
    text = entries.dump(2);
  } catch (const json::type_error&) {
    // The only failure of dump: text that is not UTF-8, which JSON cannot carry.
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                            "Cannot write " + file.string() + ": text is not UTF-8");
  }
  text += '\n';
  replaceFileContents(file, text);
}

template <class Type>
std::optional<Type> held(std::optional<DefaultsValue> value) {
  if (!value) return std::nullopt;
  if (auto* typed = std::get_if<Type>(&value->value)) return std::move(*typed);
  return std::nullopt;
}

}  // namespace

DefaultsSuite::DefaultsSuite(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<DefaultsValue> DefaultsSuite::object(const std::string& key) const {
  const json entries = readEntries(file_);
  const auto entry = entries.find(key);
  if (entry == entries.end()) return std::nullopt;
  return fromJson(*entry);
}

std::optional<std::string> DefaultsSuite::string(const std::string& key) const {
  return held<std::string>(object(key));
}

std::optional<std::int64_t> DefaultsSuite::integer(const std::string& key) const {
  return held<std::int64_t>(object(key));
}

std::optional<double> DefaultsSuite::real(const std::string& key) const { return held<double>(object(key)); }

std::optional<bool> DefaultsSuite::boolean(const std::string& key) const { return held<bool>(object(key)); }

std::optional<DefaultsDate> DefaultsSuite::date(const std::string& key) const {
  return held<DefaultsDate>(object(key));
}

std::optional<DefaultsArray> DefaultsSuite::array(const std::string& key) const {
  return held<DefaultsArray>(object(key));
}

std::optional<DefaultsDictionary> DefaultsSuite::dictionary(const std::string& key) const {
  return held<DefaultsDictionary>(object(key));
}

std::optional<std::map<std::string, std::string>> DefaultsSuite::stringDictionary(const std::string& key) const {
  const auto values = dictionary(key);
  if (!values) return std::nullopt;
  std::map<std::string, std::string> texts;
  for (const auto& [name, value] : *values) {
    const auto* text = std::get_if<std::string>(&value.value);
    if (!text) return std::nullopt;
    texts.emplace(name, *text);
  }
  return texts;
}

DefaultsDictionary DefaultsSuite::dictionaryRepresentation() const {
  const json entries = readEntries(file_);
  DefaultsDictionary values;
  for (const auto& [key, entry] : entries.items()) {
    if (auto value = fromJson(entry)) values.emplace(key, std::move(*value));
  }
  return values;
}

void DefaultsSuite::set(const std::string& key, DefaultsValue value) {
  std::lock_guard lock(writeMutex_);
  json entries = readEntriesToUpdate(file_);
  entries[key] = toJson(value);
  writeEntries(file_, entries);
}

void DefaultsSuite::set(const DefaultsDictionary& values) {
  if (values.empty()) return;
  std::lock_guard lock(writeMutex_);
  json entries = readEntriesToUpdate(file_);
  for (const auto& [key, value] : values) entries[key] = toJson(value);
  writeEntries(file_, entries);
}

void DefaultsSuite::remove(const std::string& key) {
  std::lock_guard lock(writeMutex_);
  json entries = readEntriesToUpdate(file_);
  if (entries.erase(key) == 0) return;
  writeEntries(file_, entries);
}

void DefaultsSuite::removeAll() {
  std::lock_guard lock(writeMutex_);
  removeFile(file_);
}

}  // namespace tessary::defaults
