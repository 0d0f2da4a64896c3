#pragma once

#include <exception>
#include <string>

namespace tessary {

// The text of an error for use as a log context. A JSON error gives its full text (its id, and the
// position or the offending type); any other error gives its description.
std::string descriptionForLog(const std::exception& error);
std::string descriptionForLog(std::exception_ptr error);

}  // namespace tessary
