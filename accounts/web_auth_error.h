#pragma once

#include <exception>
#include <string>

namespace tessary::identity {

// Why a browser sign-in ended without an authorization code.
class WebAuthError : public std::exception {
 public:
  enum class Case {
    // Cancelled from the app, or ended by a newer sign-in.
    userCancelled,
    // No browser could be asked to show the sign-in page.
    couldNotOpenBrowser,
    // The identity provider sent the user back with an error (the user declined, the tenant
    // refused the client, ...).
    authorizationFailed,
    // The callback carried neither a code nor an error.
    noAuthorizationCode,
  };

  static WebAuthError userCancelled() { return WebAuthError(Case::userCancelled, {}); }
  static WebAuthError couldNotOpenBrowser() { return WebAuthError(Case::couldNotOpenBrowser, {}); }
  // `error` and `description` are the callback's "error" and "error_description".
  static WebAuthError authorizationFailed(const std::string& error, const std::string& description);
  static WebAuthError noAuthorizationCode() { return WebAuthError(Case::noAuthorizationCode, {}); }

  Case errorCase() const { return case_; }
  const char* what() const noexcept override { return text_.c_str(); }

  friend bool operator==(const WebAuthError& a, const WebAuthError& b) {
    return a.case_ == b.case_ && a.text_ == b.text_;
  }

 private:
  WebAuthError(Case errorCase, std::string detail);

  Case case_;
  std::string text_;
};

}  // namespace tessary::identity
