#include "tools/devservice/request_target.h"

namespace tessary::devservice {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

}  // namespace

std::optional<RequestTarget> parseRequestTarget(std::string_view rawTarget) {
  const std::string_view path = rawTarget.substr(0, rawTarget.find('?'));
  if (path.empty() || path.front() != '/') return std::nullopt;
  RequestTarget target{std::string(path), {}};
  std::size_t start = 1;
  while (true) {
    const std::size_t end = path.find('/', start);
    auto segment = percentDecode(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (!segment) return std::nullopt;
    target.segments.push_back(std::move(*segment));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return target;
}

}  // namespace tessary::devservice
