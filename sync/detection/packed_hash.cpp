#include "sync/detection/packed_hash.h"

#include <cstdint>

namespace tessary {

namespace {

constexpr char kHexMarker = 'x';
constexpr char kTextMarker = 't';
constexpr std::string_view kDigits = "0123456789abcdef";
// A lowercase hexadecimal digit's value; 16 for every other character.
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(16);
  for (std::uint8_t digit = 0; digit < 16; ++digit) values[static_cast<unsigned char>(kDigits[digit])] = digit;
  return values;
}();

// Packs `text` into `out` (room for text.size() / 2 + 1 bytes) when it is lowercase hexadecimal of
// even length; answers the packed size, or 0 when it is not.
std::size_t packHex(std::string_view text, char* out) {
  if (text.empty() || text.size() % 2 != 0) return 0;
  out[0] = kHexMarker;
  for (std::size_t at = 0; at < text.size(); at += 2) {
    const std::uint8_t high = kValues[static_cast<unsigned char>(text[at])];
    const std::uint8_t low = kValues[static_cast<unsigned char>(text[at + 1])];
    if ((high | low) & 0x10) return 0;
    out[at / 2 + 1] = static_cast<char>(high << 4 | low);
  }
  return text.size() / 2 + 1;
}

std::string asText(std::string_view text) {
  std::string packed;
  packed.reserve(text.size() + 1);
  packed.append(1, kTextMarker).append(text);
  return packed;
}

}  // namespace

std::string packedHash(std::string_view text) { return std::string(PackedHashText(text).view()); }

PackedHashText::PackedHashText(std::string_view text) {
  if (text.size() / 2 + 1 <= short_.size()) {
    if (const std::size_t size = packHex(text, short_.data())) {
      view_ = std::string_view(short_.data(), size);
      return;
    }
  } else {
    long_.resize(text.size() / 2 + 1);
    if (const std::size_t size = packHex(text, long_.data())) {
      long_.resize(size);
      view_ = long_;
      return;
    }
  }
  long_ = asText(text);
  view_ = long_;
}

std::string unpackedHash(std::string_view packed) {
  if (packed.empty()) return std::string();
  if (packed.front() != kHexMarker) return std::string(packed.substr(1));
  std::string text(2 * (packed.size() - 1), '\0');
  for (std::size_t at = 1; at < packed.size(); ++at) {
    const auto value = static_cast<unsigned char>(packed[at]);
    text[2 * at - 2] = kDigits[value >> 4];
    text[2 * at - 1] = kDigits[value & 0xF];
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
