#include "foundation/unicode_text.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace tessary {

namespace {

std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* result = nullptr;
  const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                   static_cast<utf8proc_ssize_t>(text.size()), &result,
                                   static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

// The length of the well-formed UTF-8 sequence at the start of `rest`; none when its first byte
// does not begin one.
std::optional<std::size_t> sequenceLength(std::string_view rest) {
  utf8proc_int32_t codePoint = -1;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(rest.data()),
                                       static_cast<utf8proc_ssize_t>(rest.size()), &codePoint);
  if (length <= 0) return std::nullopt;
  return static_cast<std::size_t>(length);
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Plain ASCII is its own canonical form, and folds by lowering its letters: most names take this
// short way, which detection walks for every item of the sync folder.
std::string canonicalText(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

void assignCanonicalText(std::string& out, std::string_view head, char separator, std::string_view tail) {
  out.assign(head).append(1, separator).append(tail);
  if (!isAscii(out)) out = mapped(out, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

void assignCanonicalText(std::string& out, std::string_view text) {
  if (isAscii(text)) {
    out.assign(text);
  } else {
    out = mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  }
}

std::string decomposedText(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

std::string caseFoldedText(std::string_view text) {
  if (isAscii(text)) {
    std::string folded(text);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;
  return canonicalText(a) == canonicalText(b);
}

bool isValidUtf8(std::string_view text) {
  if (isAscii(text)) return true;
  for (std::size_t position = 0; position < text.size();) {
    const auto length = sequenceLength(text.substr(position));
    if (!length) return false;
    position += *length;
  }
  return true;
}

std::string escapingInvalidUtf8(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    if (const auto length = sequenceLength(text.substr(position))) {
      escaped.append(text.substr(position, *length));
      position += *length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[position]);
    escaped.append("\\x").push_back(kHex[byte >> 4]);
    escaped.push_back(kHex[byte & 0x0F]);
    ++position;
  }
  return escaped;
}

}  // namespace tessary
