#pragma once

#include "api/request_core.h"
#include "api/support.h"

namespace tessary::Api::NativeSupport {

// GET /native-support/macos below the unversioned base: the app versions the service supports.
// Needs nobody signed in and sends none of the API's headers.
Models::Support macos(const RequestCore& api);

}  // namespace tessary::Api::NativeSupport
