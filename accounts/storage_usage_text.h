#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessary {

// The used share of the storage limit in percent with two decimals ("25.00"), whatever the locale;
// "?? " when either value is missing or the limit is not above 0.
std::string storageUsageText(std::optional<std::int64_t> storageUsed, std::optional<std::int64_t> storageLimit);

}  // namespace tessary
