#include "accounts/web_auth_error.h"

namespace tessary::identity {
namespace {

std::string caseText(WebAuthError::Case errorCase) {
  switch (errorCase) {
    case WebAuthError::Case::userCancelled:
      return "The sign-in was cancelled";
    case WebAuthError::Case::couldNotOpenBrowser:
      return "The browser could not be opened for the sign-in";
    case WebAuthError::Case::authorizationFailed:
      return "The identity provider refused the sign-in";
    case WebAuthError::Case::noAuthorizationCode:
      return "The sign-in ended without an authorization code";
  }
  return "The sign-in failed";
}

}  // namespace

WebAuthError WebAuthError::authorizationFailed(const std::string& error,
                                               const std::string& description) {
  std::string detail = error;
  if (!description.empty()) detail += detail.empty() ? description : ": " + description;
  return WebAuthError(Case::authorizationFailed, detail);
}

WebAuthError::WebAuthError(Case errorCase, std::string detail)
    : case_(errorCase), text_(caseText(errorCase) + (detail.empty() ? "" : " (" + detail + ")")) {}

}  // namespace tessary::identity
