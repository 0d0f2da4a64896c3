#include "foundation/log_value_cut.h"

namespace tessary {

std::string_view utf8Start(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // A character is at most four bytes: the first byte left out starts one unless it continues one.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
  return text.substr(0, end);
}

std::string cutLogValue(std::string_view text) {
  if (text.size() <= kLogValueLimit) return std::string(text);
  std::string cut(utf8Start(text, kLogValueLimit - kLogCutMarker.size()));
  cut += kLogCutMarker;
  return cut;
}

}  // namespace tessary
