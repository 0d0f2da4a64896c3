#include "app/supported_versions_source.h"

#include "api/native_support.h"

namespace tessary::app {

Api::NativeSupport::Models::Support ServiceSupportedVersions::supportedVersions() {
  return Api::NativeSupport::macos(api_);
}

}  // namespace tessary::app
