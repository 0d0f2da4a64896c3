#pragma once

#include <string>
#include <string_view>

namespace tessary::platform::http {

// `text` percent-encoded so that it stays exactly one path segment of a URL: every byte but the
// unreserved ones (letters, digits, "-", ".", "_", "~") is escaped, "/" included, and the segments
// "." and ".." are written as "%2E" and "%2E%2E" so that no client or server folds them away.
std::string percentEncodePathSegment(std::string_view text);

}  // namespace tessary::platform::http
