// Browser sign-in: Auth::login, the sign-in client's callback handling and FallbackAuthUserAgent.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "accounts/authentication_error.h"
#include "accounts/fallback_auth_user_agent.h"
#include "accounts/pkce.h"
#include "accounts/web_auth_error.h"
#include "tests/accounts/auth_harness.h"
#include "tests/support/log_capture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;
using identity::WebAuthError;

// Runs each sign-in on a thread of its own while the test thread serves the main actor; every
// started sign-in is kept so that TearDown can end it.
class AuthLoginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A sign-in a failed test left waiting must not keep its thread forever.
    for (auto& login : logins_) {
      // The cancel is followed by pumping the main actor, where the sign-in ends; a sign-in that
      // ended already is ready at once.
      harness.auth.webAuth().cancel();
      harness.mainActor.runUntil([&] { return login.wait_for(0s) == std::future_status::ready; },
                                 kGenerousTimeout);
    }
    // Clears the current agent so that one left behind by this test is not seen by the next.
    FallbackAuthUserAgent::clearCurrent();
  }

  // Starts a sign-in on its own thread; the test thread is the main thread that finishes it.
  std::shared_future<Auth::Access> startLogin(bool useFallback = true) {
    // share() lets the fixture keep a copy for TearDown while the test waits on its own.
    logins_.push_back(
        std::async(std::launch::async, [this, useFallback] { return harness.auth.login(useFallback); }).share());
    return logins_.back();
  }

  // The authorization URL of the `index`th sign-in, once its browser was opened.
  std::string openedUrl(std::size_t index = 0) {
    // An index beyond the URLs opened fails the check and gives an empty string rather than
    // throwing.
    EXPECT_TRUE(waitFor([&] { return harness.opener.urls().size() > index; }));
    const auto urls = harness.opener.urls();
    return urls.size() > index ? urls[index] : std::string();
  }

  // Pumps the main actor until the sign-in ended, then answers how.
  Auth::Access finished(std::shared_future<Auth::Access> login) {
    EXPECT_TRUE(harness.mainActor.runUntil(
        [&] { return login.wait_for(0s) == std::future_status::ready; }, kGenerousTimeout));
    // get() rethrows the error the sign-in ended with, which failure() catches by type.
    return login.get();
  }

  // The error a sign-in ended with.
  template <typename Error>
  std::optional<Error> failure(std::shared_future<Auth::Access> login) {
    // A sign-in that succeeds gives none without a failure of its own; the caller's comparison
    // then fails.
    try {
      finished(login);
    } catch (const Error& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
  }

  AuthHarness harness;
  ScopedLogCapture capture;

 private:
  std::vector<std::shared_future<Auth::Access>> logins_;
};

TEST_F(AuthLoginTest, TheAuthorizationRequestCarriesScopePromptStateAndChallenge) {
  // The fallback run opens its browser first, so the other run's URL is the second one opened.
  for (const bool useFallback : {true, false}) {
    SCOPED_TRACE(useFallback);
    const auto login = startLogin(useFallback);
    const std::string url = openedUrl(useFallback ? 0 : 1);

    EXPECT_TRUE(url.starts_with("https://login.tessary.example.com/authorize?")) << url;
    const auto query = AuthHarness::queryOf(url);
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("client_id"), harness.config.auth0ClientId);
    EXPECT_EQ(query.at("redirect_uri"),
              "com.lumarin.sync://login.tessary.example.com/macos/com.lumarin.sync/callback");
    EXPECT_EQ(query.at("scope"), "manage:assets manage:projects manage:profile offline_access");
    EXPECT_EQ(query.at("prompt"), "login");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    // 43 characters is the length of a SHA-256 digest in unpadded base64url; the state must have
    // at least 32 characters.
    EXPECT_EQ(query.at("code_challenge").size(), 43u);
    EXPECT_GE(query.at("state").size(), 32u);
    // Even with useFallback false, a FallbackAuthUserAgent is current and holds the same URL.
    ASSERT_NE(FallbackAuthUserAgent::current(), nullptr);
    EXPECT_EQ(FallbackAuthUserAgent::current()->url(), url);

    harness.auth.webAuth().cancel();
    EXPECT_EQ(failure<WebAuthError>(login), WebAuthError::userCancelled());
    EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
  }
  const auto urls = harness.opener.urls();
  ASSERT_EQ(urls.size(), 2u);
  // Each sign-in draws a new state.
  EXPECT_NE(AuthHarness::queryOf(urls[0]).at("state"), AuthHarness::queryOf(urls[1]).at("state"));
  EXPECT_EQ(capture.belowMinimum().texts("authentication"),
            (std::vector<std::string>{"Starting auth0 login", "Starting auth0 login"}));
}

TEST_F(AuthLoginTest, TheCallbacksCodeIsExchangedWithTheVerifierOfTheChallenge) {
  const std::string token = accessTokenFor("42", "signed-in");
  harness.tokenEndpoint.answerTokens(token, 86400s, "refresh-1");
  const auto login = startLogin();
  const auto query = AuthHarness::queryOf(openedUrl());

  // The code the%2Fcode reaches the exchange decoded, as the/code.
  EXPECT_TRUE(harness.auth.webAuth().resume(
      AuthHarness::callbackUrl("code=the%2Fcode&state=" + identity::percentEncode(query.at("state")))));
  const Auth::Access access = finished(login);

  EXPECT_EQ(access.token, token);
  EXPECT_EQ(access.credentials.refreshToken, "refresh-1");
  EXPECT_EQ(access.expiresAt, std::chrono::floor<std::chrono::seconds>(harness.clock.now()) + 86400s);
  const auto received = harness.tokenEndpoint.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].url, "https://login.tessary.example.com/oauth/token");
  const auto& form = received[0].form;
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("client_id"), harness.config.auth0ClientId);
  EXPECT_EQ(form.at("code"), "the/code");
  EXPECT_EQ(form.at("redirect_uri"), AuthHarness::redirectUri());
  // The verifier sent to the endpoint must hash to the challenge the URL carried.
  EXPECT_EQ(identity::s256Challenge(form.at("code_verifier")), query.at("code_challenge"));
  // Storing is the last step of a sign-in, not done here.
  EXPECT_FALSE(harness.store.record().has_value());
  EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
}

TEST_F(AuthLoginTest, CallbacksThatDoNotBelongToThePendingSignInAreRefused) {
  harness.tokenEndpoint.answerTokens(accessTokenFor("42"), 3600s);
  const auto login = startLogin();
  const std::string state = identity::percentEncode(AuthHarness::queryOf(openedUrl()).at("state"));
  const std::string redirect = AuthHarness::redirectUri();

  // Forged, missing and lengthened states, another host, another scheme, a longer path and a
  // callback without a query are each refused.
  for (const std::string& url : {
           AuthHarness::callbackUrl("code=c&state=forged"),
           AuthHarness::callbackUrl("code=c"),
           AuthHarness::callbackUrl("code=c&state=" + state + "x"),
           std::string("com.lumarin.sync://evil.example.com/macos/com.lumarin.sync/callback?code=c&state=") + state,
           std::string("other.app://login.tessary.example.com/macos/com.lumarin.sync/callback?code=c&state=") + state,
           redirect + "/more?code=c&state=" + state,
           redirect,
       }) {
    EXPECT_FALSE(harness.auth.webAuth().resume(url)) << url;
  }
  // Each refusal logs one authentication line, seven in all, and none of them carries the query's
  // code.
  EXPECT_EQ(capture.log().texts("authentication").size(), 7u);
  for (const auto& entry : capture.log().entries()) {
    EXPECT_EQ(entry.text.find("code=c"), std::string::npos) << entry.text;
  }
  // The sign-in still waits for its own callback.
  harness.mainActor.runPending();
  EXPECT_EQ(login.wait_for(0s), std::future_status::timeout);
  EXPECT_NE(FallbackAuthUserAgent::current(), nullptr);
  EXPECT_TRUE(harness.tokenEndpoint.received().empty());

  // The parameters may come in any order, and a fragment after them is ignored.
  EXPECT_TRUE(harness.auth.webAuth().resume(AuthHarness::callbackUrl("state=" + state + "&code=c#fragment")));
  finished(login);
  EXPECT_EQ(harness.tokenEndpoint.received().at(0).form.at("code"), "c");
  // Once ended, even its own callback finds no sign-in.
  EXPECT_FALSE(harness.auth.webAuth().resume(AuthHarness::callbackUrl("code=c&state=" + state)));
}

TEST_F(AuthLoginTest, ACallbackWithoutACodeEndsTheSignInWithoutAnExchange) {
  const struct {
    const char* query;
    WebAuthError error;
  } cases[] = {
      {"error=access_denied&error_description=User%20did%20not%20authorize",
       WebAuthError::authorizationFailed("access_denied", "User did not authorize")},
      {"error=login_required", WebAuthError::authorizationFailed("login_required", "")},
      {"code=", WebAuthError::noAuthorizationCode()},
      {"nothing=here", WebAuthError::noAuthorizationCode()},
  };
  // Each case starts a new sign-in, whose URL is the i-th one opened, and answers it with its own
  // state; an empty code counts as no code.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].query);
    const auto login = startLogin();
    const std::string state = identity::percentEncode(AuthHarness::queryOf(openedUrl(i)).at("state"));
    EXPECT_TRUE(harness.auth.webAuth().resume(
        AuthHarness::callbackUrl(std::string(cases[i].query) + "&state=" + state)));
    // The error keeps the callback's error and its decoded description; a missing description
    // gives an empty one.
    EXPECT_EQ(failure<WebAuthError>(login), cases[i].error);
  }
  // No case reached the token endpoint.
  EXPECT_TRUE(harness.tokenEndpoint.received().empty());
}

TEST_F(AuthLoginTest, ARefusedCodeExchangeIsThrownUnchanged) {
  harness.tokenEndpoint.answerError(403, "invalid_grant", "Invalid authorization code");
  const auto login = startLogin();
  const std::string state = identity::percentEncode(AuthHarness::queryOf(openedUrl()).at("state"));
  harness.auth.webAuth().resume(AuthHarness::callbackUrl("code=c&state=" + state));

  const auto error = failure<identity::AuthenticationError>(login);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->statusCode(), 403);
  EXPECT_EQ(error->code(), "invalid_grant");
}

TEST_F(AuthLoginTest, ASecondSignInCancelsTheFirstBeforeOpeningTheBrowser) {
  harness.tokenEndpoint.answerTokens(accessTokenFor("42", "second"), 3600s);
  const auto first = startLogin();
  const std::string firstState = identity::percentEncode(AuthHarness::queryOf(openedUrl(0)).at("state"));
  const auto firstAgent = FallbackAuthUserAgent::current();
  ASSERT_NE(firstAgent, nullptr);

  bool firstStillPending = true;
  std::shared_ptr<FallbackAuthUserAgent> currentWhenOpened;
  // The hook runs while the second sign-in opens its browser, so it records the agent current at
  // that moment and tries the first sign-in's callback.
  harness.opener.setHook([&](const std::string&) {
    currentWhenOpened = FallbackAuthUserAgent::current();
    // Had the first sign-in not been cancelled, its own callback would still be taken.
    firstStillPending = harness.auth.webAuth().resume(AuthHarness::callbackUrl("code=c&state=" + firstState));
  });
  const auto second = startLogin();
  const std::string secondUrl = openedUrl(1);

  EXPECT_EQ(failure<WebAuthError>(first), WebAuthError::userCancelled());
  // False means the first sign-in's callback was refused as the browser opened, because that
  // sign-in was already cancelled.
  EXPECT_FALSE(firstStillPending);
  ASSERT_NE(currentWhenOpened, nullptr);
  // The agent current when the browser opened is the second sign-in's, not the first one's.
  EXPECT_NE(currentWhenOpened, firstAgent);
  EXPECT_EQ(currentWhenOpened->url(), secondUrl);

  const std::string secondState = identity::percentEncode(AuthHarness::queryOf(secondUrl).at("state"));
  EXPECT_TRUE(harness.auth.webAuth().resume(AuthHarness::callbackUrl("code=c2&state=" + secondState)));
  EXPECT_EQ(finished(second).token, accessTokenFor("42", "second"));
}

TEST_F(AuthLoginTest, ACancelWhileTheBrowserIsBeingOpenedEndsTheSignIn) {
  // The user cancels from another thread while the sign-in is still handing the page to the browser.
  harness.opener.setHook([&](const std::string&) { std::thread([&] { harness.auth.webAuth().cancel(); }).join(); });
  // The hook's cancel runs on another thread and is joined inside the opener call, so it arrives
  // while this sign-in is still opening the browser.
  const auto login = startLogin();

  // Should the cancel be lost, the tear-down's cancel ends the waiting sign-in.
  ASSERT_TRUE(harness.mainActor.runUntil([&] { return login.wait_for(0s) == std::future_status::ready; },
                                         kGenerousTimeout))
      << "the cancel was lost";
  EXPECT_EQ(failure<WebAuthError>(login), WebAuthError::userCancelled());
  EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
}

TEST_F(AuthLoginTest, ABrowserThatCannotBeOpenedEndsTheSignIn) {
  // With the opener refusing, the sign-in ends without waiting for any callback.
  harness.opener.setOpens(false);
  const auto login = startLogin();
  EXPECT_EQ(failure<WebAuthError>(login), WebAuthError::couldNotOpenBrowser());
  EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
}

// The desktop's opener ends after it was started: a failure ends the waiting sign-in and the log
// says why, without the page's query; a success, or a failure once the sign-in is over, changes
// nothing.
TEST_F(AuthLoginTest, AnOpenerThatFailsLaterEndsTheWaitingSignIn) {
  // Exit status 3 with the opener's error output; the log line quotes that output as given.
  const platform::url_opener::OpenerExit noBrowser{
      3, "xdg-open: no method available for opening 'https://login.tessary.example.com/authorize?…'"};
  const auto login = startLogin();
  const std::string url = openedUrl(0);

  // The exit is reported for the first opener, the one with index 0.
  harness.opener.reportExit(0, noBrowser);

  EXPECT_EQ(failure<WebAuthError>(login), WebAuthError::couldNotOpenBrowser());
  EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
  const auto lines = capture.log().texts("authentication");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "[!!!] The browser could not be opened for the sign-in: (url) /authorize (exitStatus) 3 (errorOutput) "
            "xdg-open: no method available for opening 'https://login.tessary.example.com/authorize?…' ");
  const auto query = AuthHarness::queryOf(url);
  // Neither the state nor the challenge from the URL appears in the log line.
  for (const char* secret : {"state", "code_challenge"}) {
    EXPECT_EQ(lines[0].find(query.at(secret)), std::string::npos) << secret;
  }

  // Clearing the log lets the rest of the test see only its own lines.
  capture.log().clear();
  harness.tokenEndpoint.answerTokens(accessTokenFor("42"), 3600s);
  const auto second = startLogin();
  const std::string state = identity::percentEncode(AuthHarness::queryOf(openedUrl(1)).at("state"));
  // A browser that showed the page leaves the sign-in waiting for its callback.
  harness.opener.reportExit(1, {0, ""});
  // Pumping the main actor first lets any effect of the exit report happen before the check.
  harness.mainActor.runPending();
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
  ASSERT_TRUE(harness.auth.webAuth().resume(AuthHarness::callbackUrl("code=c&state=" + state)));
  EXPECT_EQ(finished(second).token, accessTokenFor("42"));
  // A browser that fails after the sign-in ended touches nothing.
  harness.opener.reportExit(1, noBrowser);
  // The failure for the sign-in that already ended is pumped like the others and must leave no log
  // line.
  harness.mainActor.runPending();
  EXPECT_TRUE(capture.log().texts("authentication").empty());
}

TEST_F(AuthLoginTest, FinishCallsBackOnTheMainThreadFromAnyThread) {
  std::optional<std::thread::id> calledOn;
  identity::WebAuthOutcome received;
  auto agent = std::make_shared<FallbackAuthUserAgent>(
      "https://login.tessary.example.com/authorize?x=1",
      [&](const identity::WebAuthOutcome& outcome) {
        calledOn = std::this_thread::get_id();
        received = outcome;
      },
      FallbackAuthUserAgent::Platform{harness.opener, harness.mainActor, harness.auth.webAuth()});
  // start makes the agent current.
  agent->start();
  ASSERT_EQ(FallbackAuthUserAgent::current(), agent);

  // finish from another thread clears the current agent at once but queues the callback on the
  // main actor, so it has not run yet.
  std::thread([&] { agent->finish(WebAuthError::userCancelled()); }).join();
  EXPECT_EQ(FallbackAuthUserAgent::current(), nullptr);
  EXPECT_FALSE(calledOn.has_value());

  // Pumping the main actor on the test thread runs the callback there.
  harness.mainActor.runPending();
  EXPECT_EQ(calledOn, std::this_thread::get_id());
  EXPECT_EQ(received, WebAuthError::userCancelled());
}

TEST_F(AuthLoginTest, AnOlderAgentFinishingLeavesTheNewerOneCurrent) {
  const auto platform = FallbackAuthUserAgent::Platform{harness.opener, harness.mainActor, harness.auth.webAuth()};
  auto older = std::make_shared<FallbackAuthUserAgent>("https://a.example.com/", [](const auto&) {}, platform);
  auto newer = std::make_shared<FallbackAuthUserAgent>("https://b.example.com/", [](const auto&) {}, platform);
  older->start();
  newer->start();
  // newer's start replaced older as current, so older's finish leaves newer in place.
  older->finish(WebAuthError::userCancelled());
  EXPECT_EQ(FallbackAuthUserAgent::current(), newer);
  // Runs the work the finish queued on the main actor before the harness is destroyed.
  harness.mainActor.runPending();
}

}  // namespace
}  // namespace tessary::test
