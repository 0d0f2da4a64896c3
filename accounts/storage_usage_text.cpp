#include "accounts/storage_usage_text.h"

#include <array>
#include <charconv>

namespace tessary {

std::string storageUsageText(std::optional<std::int64_t> storageUsed, std::optional<std::int64_t> storageLimit) {
  if (!storageUsed || !storageLimit || *storageLimit <= 0) return "?? ";
  const double percent = 100.0 * static_cast<double>(*storageUsed) / static_cast<double>(*storageLimit);
  // to_chars never uses the locale's decimal separator, unlike printf's "%.2f".
  std::array<char, 64> text{};
  const auto [end, failure] =
      std::to_chars(text.data(), text.data() + text.size(), percent, std::chars_format::fixed, 2);
  if (failure != std::errc()) return "?? ";
  return std::string(text.data(), end);
}

}  // namespace tessary
