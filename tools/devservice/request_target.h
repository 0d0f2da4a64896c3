#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::devservice {

// A request's path split into segments before percent-decoding, so that "%2F" inside an id stays
// part of that one segment.
struct RequestTarget {
  // The path as received: escapes kept, no query.
  std::string path;
  // The decoded segments between the slashes, without the leading empty one.
  std::vector<std::string> segments;
};

// nullopt when the path does not start with "/" or holds a malformed escape.
std::optional<RequestTarget> parseRequestTarget(std::string_view rawTarget);

}  // namespace tessary::devservice
