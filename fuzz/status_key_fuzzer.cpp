// The key of an item's sync status (fileUrlText), which the app writes and the badge extension looks
// up. The input is two paths cut at a NUL, made absolute below "/" when they are not. Properties:
// the key is "file://" and printable ASCII, so it can always be stored in the defaults; decoding
// its escapes gives back the path exactly; two different paths never share a key.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/file_url.h"
#include "fuzz/fuzz_check.h"

namespace fuzz = tessary::fuzz;

namespace {

std::optional<int> hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The path a key names: its text after "file://" with every "%XX" decoded. Fails the run on a key
// that is not of that form.
std::string pathOfKey(std::string_view key) {
  FUZZ_CHECK(key.starts_with("file://"));
  key.remove_prefix(std::string_view("file://").size());
  std::string path;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    FUZZ_CHECK(c > ' ' && c < 0x7F);
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    FUZZ_CHECK(i + 2 < key.size());
    const auto high = hexValue(key[i + 1]);
    const auto low = hexValue(key[i + 2]);
    FUZZ_CHECK(high && low);
    path.push_back(static_cast<char>(*high * 16 + *low));
    i += 2;
  }
  return path;
}

std::string absolute(const std::string& path) { return path.starts_with('/') ? path : "/" + path; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto pieces = fuzz::splitAtNul(fuzz::asText(data, size), 2);
  const std::string first = absolute(pieces[0]);
  const std::string second = absolute(pieces[1]);
  const std::string firstKey = tessary::fileUrlText(first);
  const std::string secondKey = tessary::fileUrlText(second);
  FUZZ_CHECK(pathOfKey(firstKey) == first);
  FUZZ_CHECK(pathOfKey(secondKey) == second);
  FUZZ_CHECK((firstKey == secondKey) == (first == second));
  return 0;
}
