#pragma once

#include "api/request_core.h"
#include "api/support.h"

namespace tessary::app {

// Where the app learns which of its versions the service supports.
class SupportedVersionsSource {
 public:
  virtual ~SupportedVersionsSource() = default;

  // Throws when it cannot tell.
  virtual Api::NativeSupport::Models::Support supportedVersions() = 0;
};

// Asks the service; blocks.
class ServiceSupportedVersions final : public SupportedVersionsSource {
 public:
  // `api` must outlive this.
  explicit ServiceSupportedVersions(const Api::RequestCore& api) : api_(api) {}

  Api::NativeSupport::Models::Support supportedVersions() override;

 private:
  const Api::RequestCore& api_;
};

}  // namespace tessary::app
