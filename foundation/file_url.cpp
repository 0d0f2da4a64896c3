#include "foundation/file_url.h"

#include <string_view>

namespace tessary {

namespace {

// RFC 3986: a path segment's characters (unreserved, sub-delims, ":" and "@") and the separator.
bool allowedInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string fileUrlText(const std::filesystem::path& path) {
  // An absolute path, as nearly every caller has, is encoded without a copy of it.
  if (!path.is_absolute()) return fileUrlText(std::filesystem::absolute(path));
  std::string text = "file://";
  text.reserve(text.size() + path.native().size() + 16);
  appendPercentEncodedPath(text, path.native());
  return text;
}

void appendPercentEncodedPath(std::string& text, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    if (allowedInPath(c)) {
      text.push_back(byte);
    } else {
      text.push_back('%');
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 0x0F]);
    }
  }
}

}  // namespace tessary
