#include "foundation/app_version.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/build_settings.h"

namespace tessary {

const std::string& appVersion() {
  static const std::string version = [] {
    std::string text = build::kAppVersion;
    if (text.empty()) {
      // The version check and the welcome window cannot work without it.
      std::fprintf(stderr, "The app was built without a version\n");
      std::abort();
    }
    return text;
  }();
  return version;
}

}  // namespace tessary
