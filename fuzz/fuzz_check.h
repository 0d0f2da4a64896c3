#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share: a property check that stops the run with a message (libFuzzer keeps
// the input that broke it), and the splitting of an input into pieces.
namespace tessary::fuzz {

[[noreturn]] inline void failProperty(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, property);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::tessary::fuzz::failProperty(#condition, __FILE__, __LINE__))

inline std::string_view asText(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `count - 1` NUL bytes: exactly `count` pieces, the last ones empty
// when there are fewer NULs; the last piece keeps any further NUL. Names and paths cannot hold a
// NUL, so it separates them in hand-written seeds.
inline std::vector<std::string> splitAtNul(std::string_view input, std::size_t count) {
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < count) {
    const auto end = input.find('\0');
    if (end == std::string_view::npos) break;
    pieces.emplace_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  pieces.emplace_back(input);
  pieces.resize(count);
  return pieces;
}

}  // namespace tessary::fuzz
