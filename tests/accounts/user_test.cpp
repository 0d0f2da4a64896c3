#include "accounts/user.h"

#include <gtest/gtest.h>

#include <future>

#include "accounts/current_user_access_provider.h"
#include "accounts/authentication_error.h"
#include "accounts/current_user_id.h"
#include "api/sign_in_required_error.h"
#include "tests/accounts/user_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;

// The error a user's construction throws, as text for comparing cases of different types.
std::string initFailure(const std::function<void()>& init) {
  try {
    init();
  } catch (const Auth::AuthError& error) {
    return error == Auth::AuthError::tokenMissingUserId() ? "tokenMissingUserId" : "other AuthError";
  } catch (const User::UserError& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(UserTest, IsBuiltFromTheTokenAndTheStoredUserInfo) {
  storeUserInfo("42", syncFolder);
  const auto access = accessFor("42");

  const auto user = makeUser(access);

  EXPECT_EQ(user->id(), "42");
  EXPECT_EQ(user->access().token, access.token);
  EXPECT_EQ(user->syncDirectory(), syncFolder);
  EXPECT_EQ(user->syncDirectoryIdentity(), folderIdentity(syncFolder));
  EXPECT_EQ(user->email(), "ann@example.com");
  EXPECT_EQ(user->displayName(), "Ann Example");
  EXPECT_EQ(updatesLogged(), 0);
}

TEST_F(UserTest, InitFailsAtItsFirstFailingStep) {
  const Auth::Access withoutUserId =
      Auth::Access::fromCredentials({jwtWithClaims({{"sub", "auth0|42"}}), "Bearer", {}, {}, {}, {}});
  // The token is read before the store: no row is needed to fail on it.
  EXPECT_EQ(initFailure([&] { makeUser(withoutUserId); }), "tokenMissingUserId");

  storeUserInfo("7", syncFolder);
  EXPECT_EQ(initFailure([&] { makeUser(accessFor("42")); }), "No user information stored in core data");

  storeUserInfo("42", temporary.path() / "gone", FolderBookmark{temporary.path() / "gone", 1, 2}.data());
  EXPECT_EQ(initFailure([&] { makeUser(accessFor("42")); }), "Stored sync directory could not be resolved");
}

TEST_F(UserTest, ASyncFolderInTheTrashCannotBeRestored) {
  const std::string uid = std::to_string(::getuid());
  int users = 0;
  for (const std::string& relative : {std::string("data/Trash/files/Tessary"), ".Trash-" + uid + "/files/Tessary",
                                      ".Trash/" + uid + "/files/Tessary"}) {
    SCOPED_TRACE(relative);
    const auto userId = "user-" + std::to_string(++users);
    storeUserInfo(userId, temporary.makeFolder(relative));
    EXPECT_EQ(initFailure([&] { makeUser(accessFor(userId)); }), "Stored sync directory could not be resolved");
    EXPECT_FALSE(User::resolveSyncDirectory(userInfo(userId)->syncBookmark, trash).has_value());
  }
}

TEST_F(UserTest, AStaleBookmarkIsMadeAnewInTheRow) {
  storeUserInfo("42", syncFolder);
  temporary.replaceFolder("sync/Tessary");
  const auto before = *userInfo("42");
  ASSERT_TRUE(User::resolveSyncDirectory(before.syncBookmark, trash)->isStale);

  const auto user = makeUser(accessFor("42"));

  EXPECT_EQ(user->syncDirectory(), syncFolder);
  // The folder restored is the one at the path now: passes sync it, and none other.
  EXPECT_EQ(user->syncDirectoryIdentity(), folderIdentity(syncFolder));
  const auto after = *userInfo("42");
  EXPECT_NE(after.syncBookmark, before.syncBookmark);
  const auto resolved = User::resolveSyncDirectory(after.syncBookmark, trash);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_FALSE(resolved->isStale);
  EXPECT_EQ(after.lastKnownSyncPath, before.lastKnownSyncPath);
  EXPECT_EQ(updatesLogged(), 1);
}

TEST_F(UserTest, RefreshAccessRenewsOnlyAnAccessThatExpiresWithinTheMinimum) {
  storeUserInfo("42", syncFolder);
  const struct {
    std::chrono::seconds validFor;
    bool renews;
  } cases[] = {{200s, true}, {3600s, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.validFor.count());
    const auto user = makeUser(accessFor("42", c.validFor));
    const auto original = user->access();
    harness.store.put(original.credentials);
    const auto requestsBefore = harness.tokenEndpoint.received().size();
    const std::string renewedToken = accessTokenFor("42", "renewed");
    if (c.renews) harness.tokenEndpoint.answerTokens(renewedToken, 3600s);

    user->refreshAccess(300s);

    if (c.renews) {
      EXPECT_EQ(harness.tokenEndpoint.received().size(), requestsBefore + 1);
      EXPECT_EQ(user->access().token, renewedToken);
    } else {
      EXPECT_EQ(harness.tokenEndpoint.received().size(), requestsBefore);
      EXPECT_EQ(user->access().token, original.token);
    }
  }
}

TEST_F(UserTest, AFailedRefreshLeavesTheAccess) {
  storeUserInfo("42", syncFolder);
  const auto user = makeUser(accessFor("42", 100s));
  const auto original = user->access();
  // Nothing stored: nothing to renew with.
  EXPECT_THROW(user->refreshAccess(300s), Auth::AuthError);
  EXPECT_EQ(user->access().token, original.token);
}

// What a renewal of user 42's access throws, as text: "sign in: " and the refusal for what only a
// new sign-in mends, the error's own kind otherwise.
std::string renewalFailure(User& user) {
  const auto kindOf = [](const std::exception_ptr& error) -> std::string {
    try {
      std::rethrow_exception(error);
    } catch (const Auth::AuthError& authError) {
      return authError == Auth::AuthError::renewedForAnotherUser() ? "renewedForAnotherUser" : "other AuthError";
    } catch (const identity::AuthenticationError& refused) {
      return "AuthenticationError " + refused.code();
    } catch (...) {
      return "other error";
    }
  };
  try {
    user.refreshAccess(300s);
  } catch (const Api::SignInRequiredError& signIn) {
    return "sign in: " + kindOf(signIn.refusal());
  } catch (...) {
    return kindOf(std::current_exception());
  }
  return "no error";
}

// A renewed token that is not the signed-in user's, or a grant the provider forgot, can never give
// this user access again: the access stays as it was, the keychain keeps the user's own record, and
// the error says that only a new sign-in helps. A provider that failed for now is no such refusal.
TEST_F(UserTest, ARenewalRefusedForGoodAsksForANewSignInAndLeavesTheAccess) {
  storeUserInfo("42", syncFolder);
  const struct {
    const char* name;
    // The user whose record the keychain holds.
    const char* storedFor;
    std::function<void(FakeTokenEndpoint&)> answer;
    std::string failure;
    bool keychainKept;
  } cases[] = {
      {"another user's token", "42",
       [](FakeTokenEndpoint& endpoint) { endpoint.answerTokens(accessTokenFor("43", "renewed"), 3600s); },
       "sign in: renewedForAnotherUser", true},
      {"a token without a user", "42",
       [](FakeTokenEndpoint& endpoint) {
         endpoint.answerTokens(jwtWithClaims({{"sub", "auth0|42"}}), 3600s);
       },
       "sign in: renewedForAnotherUser", true},
      // The keychain held another sign-in's record, which renews into its own user's token.
      {"the keychain's other user", "43",
       [](FakeTokenEndpoint& endpoint) { endpoint.answerTokens(accessTokenFor("43", "renewed"), 3600s); },
       "sign in: renewedForAnotherUser", false},
      {"a forgotten grant", "42",
       [](FakeTokenEndpoint& endpoint) {
         endpoint.answerError(400, "invalid_grant", "Unknown or invalid refresh token.");
       },
       "sign in: AuthenticationError invalid_grant", true},
      {"a provider failing for now", "42",
       [](FakeTokenEndpoint& endpoint) { endpoint.answerError(503, "temporarily_unavailable", "Try later"); },
       "AuthenticationError temporarily_unavailable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto user = makeUser(accessFor("42", 100s));
    const auto original = user->access();
    const auto stored = Auth::Access::fromCredentials(harness.record(100s, "refresh-1", c.storedFor)).credentials;
    harness.store.put(stored);
    c.answer(harness.tokenEndpoint);

    EXPECT_EQ(renewalFailure(*user), c.failure);
    EXPECT_EQ(user->access().token, original.token);
    if (c.keychainKept) {
      EXPECT_EQ(harness.store.record(), stored);
    }
  }
}

TEST_F(UserTest, TheApiAndCrashReportsReadTheCurrentUser) {
  CurrentUserAccessProvider provider;
  EXPECT_EQ(provider.currentAccessToken(300s), std::nullopt);
  EXPECT_EQ(currentUserId(), std::nullopt);

  storeUserInfo("42", syncFolder);
  const auto user = makeUser(accessFor("42", 100s));
  harness.store.put(user->access().credentials);
  const std::string renewedToken = accessTokenFor("42", "renewed");
  harness.tokenEndpoint.answerTokens(renewedToken, 3600s);
  User::setCurrent(user);

  EXPECT_EQ(provider.currentAccessToken(300s), renewedToken);
  EXPECT_EQ(provider.currentAccessToken(300s), renewedToken);
  EXPECT_EQ(harness.tokenEndpoint.received().size(), 1u);
  EXPECT_EQ(currentUserId(), "42");
}

}  // namespace
}  // namespace tessary::test
