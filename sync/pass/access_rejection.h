#pragma once

#include <exception>

namespace tessary {

// Whether `error` says that the service refused the user's access and a renewal did not mend it:
// only signing in again helps, as when the access cannot be renewed at all.
bool isAccessRejection(const std::exception_ptr& error);

}  // namespace tessary
