#include "api/access_rejected_error.h"

#include <utility>

#include "foundation/error_description.h"

namespace tessary::Api {

AccessRejectedError::AccessRejectedError(std::exception_ptr renewalError, std::string description)
    : renewalError_(std::move(renewalError)), description_(std::move(description)) {}

AccessRejectedError AccessRejectedError::renewedTokenRefused() {
  return {nullptr, "The service refused the access token also after it was renewed"};
}

AccessRejectedError AccessRejectedError::renewalFailed(std::exception_ptr renewalError) {
  std::string description = "The service refused the access token and renewing it failed: " +
                            descriptionForLog(renewalError);
  return {std::move(renewalError), std::move(description)};
}

}  // namespace tessary::Api
