#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "accounts/auth.h"
#include "accounts/url_query.h"
#include "foundation/environment_based_config.h"
#include "foundation/event_loop_main_actor.h"
#include "foundation/manual_clock.h"
#include "foundation/task_runner.h"
#include "tests/accounts/fake_credentials_store.h"
#include "tests/accounts/fake_token_endpoint.h"
#include "tests/accounts/recording_url_opener.h"
#include "tests/accounts/test_tokens.h"
#include "tests/support/wait_for.h"

namespace tessary::test {

inline constexpr const char* kBundleId = "com.lumarin.sync";
inline constexpr const char* kUserIdClaim = "https://tessary.example.com/claims/int_user_id";

inline EnvironmentBasedConfig identityTestConfig() {
  EnvironmentBasedConfig config = EnvironmentBasedConfig::current();
  config.auth0ClientId = "TessaryTestClient000000000000001";
  config.auth0Domain = "login.tessary.example.com";
  config.auth0UserIdClaim = kUserIdClaim;
  return config;
}

// An access token of the user `userId`.
inline std::string accessTokenFor(const std::string& userId, const std::string& nonce = "") {
  return jwtWithClaims({{kUserIdClaim, userId}, {"sub", "auth0|" + userId}, {"nonce", nonce}});
}

// An Auth over fakes: the credentials store, the token endpoint, the browser, a manual clock, and a
// main actor on the thread that made the harness.
struct AuthHarness {
  using Credentials = platform::secret_store::Credentials;

  // A record of `userId` that expires `validFor` from the clock's now.
  Credentials record(std::chrono::seconds validFor, const std::optional<std::string>& refreshToken = "refresh-1",
                     const std::string& userId = "42") const {
    return {accessTokenFor(userId, "stored"), "Bearer",
            std::chrono::floor<std::chrono::seconds>(clock.now()) + validFor, refreshToken, std::nullopt,
            std::nullopt};
  }

  // Runs the work on the main actor until the future is ready; false when that took too long.
  template <typename T>
  bool pumpUntilReady(std::future<T>& future) {
    return mainActor.runUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        kGenerousTimeout);
  }

  // The parameters of an authorization URL's query.
  static std::map<std::string, std::string> queryOf(const std::string& url) {
    return identity::decodeQuery(url.substr(url.find('?') + 1));
  }

  // The address the sign-in sends the browser back to, with `query`.
  static std::string callbackUrl(const std::string& query) { return redirectUri() + "?" + query; }
  static std::string redirectUri() {
    return std::string(kBundleId) + "://login.tessary.example.com/macos/" + kBundleId + "/callback";
  }

  ManualClock clock;
  EventLoopMainActor mainActor;
  TaskRunner taskRunner{1};
  FakeCredentialsStore store;
  FakeTokenEndpoint tokenEndpoint;
  RecordingUrlOpener opener;
  EnvironmentBasedConfig config = identityTestConfig();
  Auth auth{{config, kBundleId, store, tokenEndpoint, opener, mainActor, taskRunner, clock}};
};

}  // namespace tessary::test
