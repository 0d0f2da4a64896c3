#include "api/sign_in_required_error.h"

#include <utility>

#include "foundation/error_description.h"

namespace tessary::Api {

SignInRequiredError::SignInRequiredError(std::exception_ptr refusal)
    : refusal_(std::move(refusal)),
      description_("The identity provider refused to renew the access; a new sign-in is needed: " +
                   descriptionForLog(refusal_)) {}

}  // namespace tessary::Api
