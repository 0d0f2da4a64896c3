#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "foundation/defaults_suite.h"
#include "foundation/file_identity.h"

namespace tessary::defaults {

// A defaults suite's file as it was at one moment, read and parsed once, for a reader in another
// process that takes several keys from it and later wants to know, from one stat, whether the file
// changed since (a suite's file is only ever replaced, so its identity changes with every write).
class DefaultsSnapshot {
 public:
  // Never fails: a missing, unreadable or damaged file reads as empty. The identity is the one of
  // the file read; none when there was no file or it could not be read, so that it is tried again.
  static DefaultsSnapshot read(const std::filesystem::path& file);

  const std::optional<FileIdentity>& identity() const { return identity_; }

  // As DefaultsSuite reads them: absent when missing or of another type.
  std::optional<std::string> string(const std::string& key) const;
  std::optional<DefaultsDate> date(const std::string& key) const;
  // A dictionary whose values are all text, keyed for lookups; absent when any value is of another
  // type.
  std::optional<std::unordered_map<std::string, std::string>> stringDictionary(const std::string& key) const;

 private:
  std::optional<FileIdentity> identity_;
  nlohmann::json entries_ = nlohmann::json::object();
};

}  // namespace tessary::defaults
