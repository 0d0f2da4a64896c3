#include "sync/packed_hash.h"

namespace tessary {

namespace {

constexpr char kHexMarker = 'x';
constexpr char kTextMarker = 't';
constexpr std::string_view kDigits = "0123456789abcdef";

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isLowercaseHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (const char c : text) {
    if (digit(c) < 0) return false;
  }
  return true;
}

}  // namespace

std::string packedHash(std::string_view text) {
  std::string packed;
  if (!isLowercaseHex(text)) {
    packed.reserve(text.size() + 1);
    packed.append(1, kTextMarker).append(text);
    return packed;
  }
  packed.reserve(text.size() / 2 + 1);
  packed.push_back(kHexMarker);
  for (std::size_t at = 0; at < text.size(); at += 2) {
    packed.push_back(static_cast<char>(digit(text[at]) << 4 | digit(text[at + 1])));
  }
  return packed;
}

std::string unpackedHash(std::string_view packed) {
  if (packed.empty()) return std::string();
  if (packed.front() != kHexMarker) return std::string(packed.substr(1));
  std::string text;
  text.reserve(2 * (packed.size() - 1));
  for (const char byte : packed.substr(1)) {
    const auto value = static_cast<unsigned char>(byte);
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0xF]);
  }
  return text;
}

bool operator==(const HashView& a, const HashView& b) {
  if (a.packed_ == b.packed_) return a.bytes_ == b.bytes_;
  const HashView& packed = a.packed_ ? a : b;
  const HashView& text = a.packed_ ? b : a;
  return packed.bytes_ == packedHash(text.bytes_);
}

}  // namespace tessary
