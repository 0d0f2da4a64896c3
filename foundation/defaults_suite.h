#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessary::defaults {

// A typed value kept in a defaults suite.
struct DefaultsValue;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;
using DefaultsDate = std::chrono::system_clock::time_point;

struct DefaultsValue {
  std::variant<std::string, std::int64_t, double, bool, DefaultsDate, DefaultsArray, DefaultsDictionary> value;

  bool operator==(const DefaultsValue&) const = default;
};

// A persistent key-value suite shared between processes: one JSON file of typed values. Every
// write replaces the whole file atomically, so a reader in another process sees the old or the new
// contents, never a mix. A missing or unreadable file reads as an empty suite; a value of another
// type than the one asked for reads as absent. Nothing is cached: every read reads the file.
// Only a missing file is an empty suite to write into: a write over a file that is there but cannot
// be read, or is not a JSON object, fails and leaves it as it is, so that no key is ever dropped.
// An entry that cannot be read (damaged, or written by a later version) reads as absent and is kept
// as it is when other keys are written.
class DefaultsSuite {
 public:
  explicit DefaultsSuite(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }

  std::optional<DefaultsValue> object(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  std::optional<double> real(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  std::optional<DefaultsDate> date(const std::string& key) const;
  std::optional<DefaultsArray> array(const std::string& key) const;
  std::optional<DefaultsDictionary> dictionary(const std::string& key) const;
  // A dictionary whose values are all text; absent when any value is of another type.
  std::optional<std::map<std::string, std::string>> stringDictionary(const std::string& key) const;

  // Every key with its value, as the file holds them now.
  DefaultsDictionary dictionaryRepresentation() const;

  // Writes fail with std::system_error when the file cannot be read (std::errc::bad_message when
  // it is not a JSON object) or replaced, or with std::errc::illegal_byte_sequence when a key or
  // text is not UTF-8; the file is then unchanged.
  void set(const std::string& key, DefaultsValue value);
  // Sets several keys in one replacement of the file.
  void set(const DefaultsDictionary& values);

  // Hands each entry of a dictionary of texts, key and text, to the visitor it is given.
  using TextEntries =
      std::function<void(const std::function<void(std::string_view key, std::string_view text)>& visit)>;
  // Sets `key` to the dictionary of texts that `entries` hands over, and `values` beside it, in one
  // replacement of the file, as set() would with that dictionary as a value of texts. The entries
  // go into the file's text as they come, and the value this replaces is skipped unread: a
  // dictionary of a hundred thousand entries, written again and again, is never held as values,
  // neither the new one nor the one in the file. Fails as set() does.
  void setTextDictionary(const std::string& key, const TextEntries& entries, const DefaultsDictionary& values = {});
  void remove(const std::string& key);
  // Removes the suite's file (and so every key).
  void removeAll();

 private:
  std::filesystem::path file_;
  // Serialises this process's read-modify-write cycles on the file.
  mutable std::mutex writeMutex_;
};

}  // namespace tessary::defaults
