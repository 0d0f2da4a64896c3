/*
 * Checks a root-relative path for valid UTF-8, and on failure throws an error whose message quotes
 * the path with its invalid bytes escaped.
 */
#include "sync/changes/sendable_local_name.h"

#include "foundation/unicode_text.h"

namespace tessary {

// Only the escaped form reaches the message; the raw path is not stored in the error.
UnsendableLocalNameError::UnsendableLocalNameError(std::string_view rootRelativePath)
    : std::runtime_error("The name is not valid UTF-8 and is not sent to the server: \"" +
                         escapingInvalidUtf8(rootRelativePath) + "\"") {}

void requireSendableLocalName(std::string_view rootRelativePath) {
  if (!isValidUtf8(rootRelativePath)) throw UnsendableLocalNameError(rootRelativePath);
}

}  // namespace tessary
