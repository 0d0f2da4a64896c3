#pragma once

#include <string>

namespace tessary {

// The app's own version text, the project version it was built from (e.g. "0.1.0").
const std::string& appVersion();

}  // namespace tessary
