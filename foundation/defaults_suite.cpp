#include "foundation/defaults_suite.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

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

// `value` as dump() writes it with `indent`. Throws std::system_error with
// std::errc::illegal_byte_sequence for text that is not UTF-8 (the only failure of dump: JSON
// cannot carry such text).
std::string dumped(const json& value, int indent, const std::filesystem::path& file) {
  try {
    return value.dump(indent);
  } catch (const json::type_error&) {
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                            "Cannot write " + file.string() + ": text is not UTF-8");
  }
}

// Builds the document of a file's text as json::parse does, leaving out the values of the
// top-level keys in `dropped`: those are only read past, so a large one costs no memory.
class EntriesExcept {
 public:
  EntriesExcept(json& root, const std::set<std::string, std::less<>>& dropped) : root_(root), dropped_(dropped) {}

  bool null() { return value(nullptr); }
  bool boolean(bool scalar) { return value(scalar); }
  bool number_integer(json::number_integer_t scalar) { return value(scalar); }
  bool number_unsigned(json::number_unsigned_t scalar) { return value(scalar); }
  bool number_float(json::number_float_t scalar, const json::string_t&) { return value(scalar); }
  bool string(json::string_t& text) { return skips() || value(text); }
  bool binary(json::binary_t& bytes) { return skips() || value(json::binary(bytes)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    if (skippedDepth_ > 0) return true;
    if (open_.size() == 1 && dropped_.contains(name)) {
      skipNext_ = true;
    } else {
      key_ = name;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // Whether the value that comes now is read past: inside a dropped value, or the dropped value.
  bool skips() const { return skippedDepth_ > 0 || skipNext_; }

  // Places a value read in full; answers where it went.
  json* place(json made) {
    if (open_.empty()) {
      root_ = std::move(made);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_object()) return &(parent[key_] = std::move(made));
    parent.push_back(std::move(made));
    return &parent.back();
  }

  template <class Scalar>
  bool value(Scalar&& scalar) {
    if (skippedDepth_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    place(json(std::forward<Scalar>(scalar)));
    return true;
  }

  bool open(json container) {
    if (skippedDepth_ > 0 || skipNext_) {
      skipNext_ = false;
      ++skippedDepth_;
      return true;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    if (skippedDepth_ > 0) {
      --skippedDepth_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  json& root_;
  const std::set<std::string, std::less<>>& dropped_;
  // The objects and arrays being filled, outermost first. Each stays where it is while it is
  // filled: only its last child grows.
  std::vector<json*> open_;
  std::string key_;
  bool skipNext_ = false;
  std::size_t skippedDepth_ = 0;
};

// readEntriesToUpdate, without the values of the keys in `dropped`, which the write replaces.
json readEntriesToReplace(const std::filesystem::path& file, const std::set<std::string, std::less<>>& dropped) {
  const auto text = readFileContents(file);
  if (!text) return json::object();
  json document;
  EntriesExcept builder(document, dropped);
  if (!json::sax_parse(*text, &builder) || !document.is_object()) {
    throw std::system_error(std::make_error_code(std::errc::bad_message),
                            "Cannot read " + file.string() + ": it does not hold a JSON object");
  }
  return document;
}

// Appends `text` as a JSON string, as dump() writes it. Throws std::system_error with
// std::errc::illegal_byte_sequence for text that is not UTF-8.
void appendJsonString(std::string& out, std::string_view text, const std::filesystem::path& file) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out.append(1, '"').append(text).append(1, '"');
    return;
  }
  out.append(dumped(json(std::string(text)), -1, file));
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
  std::string text = dumped(entries, 2, file);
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

void DefaultsSuite::setTextDictionary(const std::string& key, const TextEntries& entries,
                                      const DefaultsDictionary& values) {
  std::lock_guard lock(writeMutex_);
  std::set<std::string, std::less<>> replaced{key};
  for (const auto& [name, value] : values) replaced.insert(name);
  json kept = readEntriesToReplace(file_, replaced);
  for (const auto& [name, value] : values) kept[name] = toJson(value);
  std::string text = dumped(kept, 2, file_);
  // The dictionary last, in the form toJson gives it, one entry a line: the object's closing
  // brace ("}", or "\n}" after members) makes way for it.
  text.pop_back();
  if (!kept.empty()) {
    text.pop_back();
    text += ',';
  }
  text += "\n  ";
  appendJsonString(text, key, file_);
  text += ": {\n    \"dictionary\": {";
  bool first = true;
  entries([&](std::string_view name, std::string_view value) {
    text += first ? "\n      " : ",\n      ";
    first = false;
    appendJsonString(text, name, file_);
    text += ": {\"string\": ";
    appendJsonString(text, value, file_);
    text += '}';
  });
  text += first ? "}\n  }\n}\n" : "\n    }\n  }\n}\n";
  replaceFileContents(file_, text);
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
