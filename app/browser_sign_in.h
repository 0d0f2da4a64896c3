#pragma once

#include <string>

#include "accounts/web_auth.h"

namespace tessary::app {

// The browser sign-in that callback URLs are handed to.
class BrowserSignIn {
 public:
  virtual ~BrowserSignIn() = default;

  // Whether a browser sign-in waits for its callback.
  virtual bool isWaiting() = 0;
  // Hands the waiting sign-in its callback URL.
  virtual void resume(const std::string& callbackUrl) = 0;
};

// The sign-in of the identity tenant's web flow, waiting while its fallback user agent is current.
class WebBrowserSignIn final : public BrowserSignIn {
 public:
  // `webAuth` must outlive this.
  explicit WebBrowserSignIn(identity::WebAuth& webAuth) : webAuth_(webAuth) {}

  bool isWaiting() override;
  void resume(const std::string& callbackUrl) override;

 private:
  identity::WebAuth& webAuth_;
};

}  // namespace tessary::app
