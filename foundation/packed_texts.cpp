#include "foundation/packed_texts.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tessary {

namespace {

// Numbers as LEB128: seven bits a byte, low bits first, the high bit set on every byte but the last.
std::size_t encodedSize(std::size_t value) {
  std::size_t bytes = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++bytes;
  }
  return bytes;
}

char* encode(char* out, std::size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

const char* decode(const char* in, std::size_t& value) {
  value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*in++);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return in;
  }
}

// Each text's header: 0 for none, else its length plus one.
std::size_t header(const std::optional<std::string_view>& text) { return text ? text->size() + 1 : 0; }

}  // namespace

PackedTexts::PackedTexts(std::span<const std::optional<std::string_view>> texts) {
  std::size_t bytes = encodedSize(texts.size());
  for (const auto& text : texts) bytes += encodedSize(header(text)) + (text ? text->size() : 0);
  block_ = std::make_unique_for_overwrite<char[]>(bytes);
  char* out = encode(block_.get(), texts.size());
  for (const auto& text : texts) {
    out = encode(out, header(text));
    if (text && !text->empty()) {
      std::memcpy(out, text->data(), text->size());
      out += text->size();
    }
  }
}

std::size_t PackedTexts::size() const {
  if (!block_) return 0;
  std::size_t count = 0;
  decode(block_.get(), count);
  return count;
}

std::optional<std::string_view> PackedTexts::at(std::size_t index) const {
  if (!block_) throw std::out_of_range("PackedTexts: no such text");
  std::size_t count = 0;
  const char* in = decode(block_.get(), count);
  if (index >= count) throw std::out_of_range("PackedTexts: no such text");
  for (std::size_t current = 0;; ++current) {
    std::size_t textHeader = 0;
    in = decode(in, textHeader);
    const std::size_t length = textHeader == 0 ? 0 : textHeader - 1;
    if (current == index) {
      if (textHeader == 0) return std::nullopt;
      return std::string_view(in, length);
    }
    in += length;
  }
}

std::optional<std::string> PackedTexts::text(std::size_t index) const {
  const auto view = at(index);
  if (!view) return std::nullopt;
  return std::string(*view);
}

}  // namespace tessary
