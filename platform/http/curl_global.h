#pragma once

namespace tessary::platform::http {

// libcurl's process-wide set-up, done once before the first handle is made by any client in the
// process. Throws std::runtime_error when libcurl cannot be initialised.
void initializeCurlOnce();

}  // namespace tessary::platform::http
