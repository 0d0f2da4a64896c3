#pragma once

#include <string_view>

namespace tessary::app {

// Compares two version texts as numeric text: runs of digits by their value, everything else
// character by character, so "1.10" is above "1.9" and "2.0.1" above "2.0". Negative, zero or
// positive as `a` is below, equal to or above `b`.
int compareNumericText(std::string_view a, std::string_view b);

}  // namespace tessary::app
