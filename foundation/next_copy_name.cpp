#include "foundation/next_copy_name.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/log.h"

namespace tessary {

namespace {

constexpr std::string_view kCopy = " copy";

// Where the extension starts (after its dot), or npos. Only the last path component counts, and
// neither a leading dot (a hidden file's name) nor a trailing dot makes an extension.
std::size_t extensionStart(std::string_view name) {
  if (name.size() <= 1) return std::string_view::npos;
  const std::size_t slash = name.rfind('/');
  const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < componentStart) return std::string_view::npos;
  if (dot == componentStart || dot + 1 == name.size()) return std::string_view::npos;
  return dot + 1;
}

// Blanks (any space separator) and tabs.
bool isBlankOrTab(utf8proc_int32_t codePoint) {
  return codePoint == '\t' || utf8proc_category(codePoint) == UTF8PROC_CATEGORY_ZS;
}

std::string_view trimmedBlanks(std::string_view text) {
  // Find the first and the end of the last code point that is no blank; invalid UTF-8 counts as text.
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    utf8proc_int32_t codePoint = -1;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + position),
                                         static_cast<utf8proc_ssize_t>(text.size() - position), &codePoint);
    const bool valid = length > 0;
    const auto next = position + (valid ? static_cast<std::size_t>(length) : 1);
    if (!valid || !isBlankOrTab(codePoint)) {
      first = std::min(first, position);
      end = next;
    }
    position = next;
  }
  return first >= end ? std::string_view() : text.substr(first, end - first);
}

// A decimal integer with an optional sign, as a whole; none when it does not fit 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string lowercasedAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return result;
}

}  // namespace

std::string nextCopyName(std::string_view name) {
  const std::size_t start = extensionStart(name);
  const std::string_view base = start == std::string_view::npos ? name : name.substr(0, start - 1);
  const std::string_view suffix = start == std::string_view::npos ? std::string_view() : name.substr(start - 1);

  // Only " copy" is compared without case, and it is ASCII, so ASCII lowercasing is enough.
  if (lowercasedAscii(base).find(kCopy) == std::string::npos) {
    return std::string(base).append(kCopy).append(suffix);
  }

  const std::size_t last = base.rfind(kCopy);
  if (last == std::string_view::npos) {
    // The word is there only in another case ("Photo Copy"): it is part of the name.
    return std::string(base).append(kCopy).append(" 2").append(suffix);
  }

  // With several occurrences, the text after the last one is the count and the earlier ones stay
  // in the name.
  const std::string_view before = base.substr(0, last);
  const std::string_view after = base.substr(last + kCopy.size());
  const std::string_view count = trimmedBlanks(after);
  if (count.empty()) {
    return std::string(before).append(after).append(kCopy).append(" 2").append(suffix);
  }
  // A count that cannot be increased is treated like a text that is no count.
  if (const auto number = decimalInteger(count); number && *number < std::numeric_limits<std::int64_t>::max()) {
    return std::string(before).append(kCopy).append(" ").append(std::to_string(*number + 1)).append(suffix);
  }
  Log::application().debug("could not found count");
  return std::string(before).append(kCopy).append(suffix);
}


std::string_view deletingPathExtension(std::string_view name) {
  const std::size_t start = extensionStart(name);
  return start == std::string_view::npos ? name : name.substr(0, start - 1);
}

CopyNamePlace copyNamePlace(std::string_view name) {
  const std::size_t start = extensionStart(name);
  const std::string_view base = start == std::string_view::npos ? name : name.substr(0, start - 1);
  const std::string_view suffix = start == std::string_view::npos ? std::string_view() : name.substr(start - 1);
  const auto rooted = [&](std::string_view root, std::uint64_t step) {
    return CopyNamePlace{std::string(root).append(suffix), step};
  };
  if (base.ends_with(kCopy)) return rooted(base.substr(0, base.size() - kCopy.size()), 1);

  // " copy n": the digits after the last blank, the word right before it.
  const std::size_t blank = base.rfind(' ');
  if (blank == std::string_view::npos || blank + 1 == base.size()) return rooted(base, 0);
  const std::string_view digits = base.substr(blank + 1);
  const std::string_view before = base.substr(0, blank);
  if (!before.ends_with(kCopy) || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return rooted(base, 0);
  }
  std::uint64_t step = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), step);
  if (error != std::errc() || step < 2) return rooted(base, 0);
  return rooted(before.substr(0, before.size() - kCopy.size()), step);
}

}  // namespace tessary
