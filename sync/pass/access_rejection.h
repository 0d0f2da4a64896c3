#pragma once

#include <exception>

namespace tessary {

// Whether `error` says that the user's access is gone for this pass: the service refused it and a
// renewal did not mend it, or the identity provider refused the renewal for good. Every later
// request would fail alike, so no further change starts.
bool isAccessRejection(const std::exception_ptr& error);

// Whether `error` says that only a new sign-in brings the access back: the identity provider
// refused the renewal for good (the grant is gone, or the token names another user), or the
// service refused a token that was just renewed. A renewal that could not reach the provider is
// not such a refusal.
bool requiresSignIn(const std::exception_ptr& error);

}  // namespace tessary
