// A defaults suite's file with any contents (damaged, hand-edited, written by a later version). The
// input is the file. Properties: every key the reader gives reads back alone with the same value,
// and its value survives being written and read again; writing another key keeps every entry the
// file held (readable ones read the same afterwards) or, where the file holds no JSON object,
// fails and leaves the file byte for byte as it was.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/atomic_file.h"
#include "foundation/defaults_json.h"
#include "foundation/defaults_suite.h"
#include "fuzz/fuzz_check.h"

namespace fuzz = tessary::fuzz;
namespace defaults = tessary::defaults;

namespace {

constexpr const char* kAddedKey = "fuzz.added";

// A folder of this process for the suite's file, in memory where there is /dev/shm; removed when
// the run ends.
struct SuiteFolder {
  std::filesystem::path path;
  SuiteFolder() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path = base / ("tessary-defaults-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~SuiteFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& suiteFile() {
  static const SuiteFolder folder;
  static const std::filesystem::path file = folder.path / "suite.json";
  return file;
}

// Values compared through their stored form, so that NaN equals NaN.
std::string stored(const defaults::DefaultsValue& value) { return defaults::toJson(value).dump(); }

void writeRaw(const std::filesystem::path& file, std::string_view contents) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto contents = fuzz::asText(data, size);
  const auto& file = suiteFile();
  writeRaw(file, contents);
  defaults::DefaultsSuite suite(file);

  const auto values = suite.dictionaryRepresentation();
  for (const auto& [key, value] : values) {
    const auto alone = suite.object(key);
    FUZZ_CHECK(alone && stored(*alone) == stored(value));
    const auto again = defaults::fromJson(defaults::toJson(value));
    FUZZ_CHECK(again && stored(*again) == stored(value));
  }

  const auto before = nlohmann::json::parse(contents, nullptr, /*allow_exceptions=*/false);
  try {
    suite.set(kAddedKey, defaults::DefaultsValue{std::string("added")});
  } catch (const std::system_error&) {
    // Only a file that holds no JSON object refuses the write, and it is left as it was.
    FUZZ_CHECK(!before.is_object());
    FUZZ_CHECK(defaults::readFileContents(file) == std::string(contents));
    return 0;
  }
  FUZZ_CHECK(before.is_object());

  const auto after = suite.dictionaryRepresentation();
  FUZZ_CHECK(suite.string(kAddedKey) == "added");
  for (const auto& [key, value] : values) {
    if (key == kAddedKey) continue;
    const auto kept = after.find(key);
    FUZZ_CHECK(kept != after.end() && stored(kept->second) == stored(value));
  }
  // Entries it could not read are kept too, for the version that can.
  const auto written = nlohmann::json::parse(*defaults::readFileContents(file));
  for (const auto& [key, entry] : before.items())
    if (key != kAddedKey) FUZZ_CHECK(written.contains(key));
  return 0;
}
