#pragma once

#include <string>
#include <string_view>

namespace tessary::Api {

// A server id as one path segment of an address: percent-encoded, so that "/", "..", "?" or "#" in
// an id never reach another route. An empty id names no segment and fails with
// ApiError::invalidUrl before anything is sent.
std::string idSegment(std::string_view id);

}  // namespace tessary::Api
