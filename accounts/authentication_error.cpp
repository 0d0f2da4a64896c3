#include "accounts/authentication_error.h"

#include <utility>

namespace tessary::identity {
namespace {

std::string describe(long statusCode, const std::string& code, const std::string& description) {
  std::string text = "The identity provider answered with status " + std::to_string(statusCode);
  if (!code.empty()) text += " (" + code + ")";
  if (!description.empty()) text += ": " + description;
  return text;
}

}  // namespace

AuthenticationError::AuthenticationError(long statusCode, std::string code, std::string description)
    : std::runtime_error(describe(statusCode, code, description)),
      statusCode_(statusCode),
      code_(std::move(code)),
      description_(std::move(description)) {}

}  // namespace tessary::identity
