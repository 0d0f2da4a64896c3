#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "foundation/defaults_suite.h"

namespace tessary::test {

// What the writer in the cross-process test puts into the suite, all in one write: a generation
// number under several keys, so that a reader can tell whether it saw one whole write. The number of
// entries changes with the generation, so consecutive files differ in length as well as in content.
//   "generation": g, "count": n, "entries": {"entry-000": g, ... n entries}, "done": false|true
inline std::int64_t snapshotEntryCount(std::int64_t generation) { return 16 + generation % 48; }

inline defaults::DefaultsDictionary snapshot(std::int64_t generation, bool done) {
  using defaults::DefaultsValue;
  defaults::DefaultsDictionary entries;
  const std::int64_t count = snapshotEntryCount(generation);
  for (std::int64_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry-%03lld", static_cast<long long>(i));
    entries.emplace(name, DefaultsValue{generation});
  }
  return {
      {"generation", DefaultsValue{generation}},
      {"count", DefaultsValue{count}},
      {"entries", DefaultsValue{std::move(entries)}},
      {"done", DefaultsValue{done}},
  };
}

struct SnapshotReading {
  std::int64_t generation = 0;
  bool done = false;
};

// The snapshot `contents` hold; nullopt with `fault` describing what is missing or mixed otherwise.
inline std::optional<SnapshotReading> readSnapshot(const defaults::DefaultsDictionary& contents,
                                                   std::string& fault) {
  using defaults::DefaultsDictionary;
  const auto find = [&](const char* key) -> const defaults::DefaultsValue* {
    const auto found = contents.find(key);
    return found == contents.end() ? nullptr : &found->second;
  };
  const auto* generationValue = find("generation");
  const auto* countValue = find("count");
  const auto* entriesValue = find("entries");
  const auto* doneValue = find("done");
  if (!generationValue || !countValue || !entriesValue || !doneValue) {
    fault = "keys missing: the file read as " + std::to_string(contents.size()) + " keys";
    return std::nullopt;
  }
  const auto* generation = std::get_if<std::int64_t>(&generationValue->value);
  const auto* count = std::get_if<std::int64_t>(&countValue->value);
  const auto* entries = std::get_if<DefaultsDictionary>(&entriesValue->value);
  const auto* done = std::get_if<bool>(&doneValue->value);
  if (!generation || !count || !entries || !done) {
    fault = "a key holds a value of another type";
    return std::nullopt;
  }
  if (*count != snapshotEntryCount(*generation) || static_cast<std::int64_t>(entries->size()) != *count) {
    fault = "generation " + std::to_string(*generation) + " with count " + std::to_string(*count) + " and " +
            std::to_string(entries->size()) + " entries";
    return std::nullopt;
  }
  for (const auto& [name, value] : *entries) {
    const auto* entryGeneration = std::get_if<std::int64_t>(&value.value);
    if (!entryGeneration || *entryGeneration != *generation) {
      fault = "generation " + std::to_string(*generation) + " with entry " + name + " of another generation";
      return std::nullopt;
    }
  }
  return SnapshotReading{*generation, *done};
}

}  // namespace tessary::test
