#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "api/project.h"

namespace tessary::Api::Projects::Models {

// Reads a project list body with simdjson. It reads only bodies that are valid JSON and fit the
// model whole, and gives for them exactly what the document reader gives; it declines (none) any
// other body, and any body with a "\u" escape, so that the caller reads those with the other reader
// and throws the document reader's own exception. A name longer than a folder's is not copied.
//
// `readable`: how many bytes from body.data() may be read; when that leaves simdjson's padding after
// the body, the body is read where it lies rather than copied first. `releaseBody`, when given, is
// called once the document is read and every item is known to fit, before the models are made.
std::optional<ProjectList> readWellFormedProjectList(std::string_view body, std::size_t readable = 0,
                                                     const std::function<void()>& releaseBody = {});

}  // namespace tessary::Api::Projects::Models
