#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/user.h"
#include "accounts/user_observer.h"
#include "foundation/defaults_suite.h"
#include "tests/accounts/user_fixture.h"

namespace tessary::test {
namespace {

using Field = UserObserver::Field;

class PublishCurrentTest : public UserTest {
 protected:
  defaults::DefaultsSuite appGroup{temporary.path() / "app-group" / "suite.json"};
  // A suite as the badge extension reads it: the same file, another object.
  defaults::DefaultsSuite extensionView{temporary.path() / "app-group" / "suite.json"};
  UserObserver observer;
};

TEST_F(PublishCurrentTest, SigningInWritesTheFolderAtOnceAndShowsTheUserOnTheMainThread) {
  storeUserInfo("42", syncFolder);
  std::vector<Field> changes;
  observer.subscribe([&](Field field) { changes.push_back(field); });

  User::setCurrent(makeUser(accessFor("42")));
  User::publishCurrent(harness.mainActor, appGroup, observer);

  EXPECT_EQ(extensionView.string("selectedDirPath"), syncFolder.string());
  EXPECT_FALSE(observer.isLoggedIn());
  harness.mainActor.runPending();
  EXPECT_TRUE(observer.isLoggedIn());
  EXPECT_EQ(observer.displayName(), "Ann Example");
  EXPECT_EQ(observer.email(), "ann@example.com");
  EXPECT_EQ(observer.syncPath(), syncFolder.string());
  EXPECT_EQ(changes, (std::vector<Field>{Field::isLoggedIn, Field::displayName, Field::email, Field::syncPath}));
}

TEST_F(PublishCurrentTest, SigningOutRemovesTheFolderAndEmptiesTheTextsButNotTheStorage) {
  storeUserInfo("42", syncFolder);
  User::setCurrent(makeUser(accessFor("42")));
  User::publishCurrent(harness.mainActor, appGroup, observer);
  harness.mainActor.runPending();
  observer.setStorageUsed(2'500'000'000);
  observer.setStorageLimit(10'000'000'000);
  appGroup.set("StatusDict", {defaults::DefaultsDictionary{}});

  User::setCurrent(nullptr);
  User::publishCurrent(harness.mainActor, appGroup, observer);

  EXPECT_FALSE(extensionView.string("selectedDirPath").has_value());
  EXPECT_TRUE(extensionView.dictionary("StatusDict").has_value());
  harness.mainActor.runPending();
  EXPECT_FALSE(observer.isLoggedIn());
  EXPECT_EQ(observer.displayName(), std::nullopt);
  EXPECT_EQ(observer.email(), std::nullopt);
  EXPECT_EQ(observer.syncPath(), std::nullopt);
  EXPECT_EQ(observer.storageUsed(), 2'500'000'000);
  EXPECT_EQ(observer.storageLimit(), 10'000'000'000);
}

TEST_F(PublishCurrentTest, ASuiteThatCannotBeReadIsLoggedAndKeptWhileTheUserStillShows) {
  ScopedLogCapture capture;
  // Cut off after the statuses: a write that took it for empty would drop them.
  const std::string damaged =
      R"({"StatusDict": {"dictionary": {"file:///s/a.txt": {"string": "Synced"}}}, "selectedDirPath": {"str)";
  writeFile(appGroup.file(), damaged);
  storeUserInfo("42", syncFolder);
  User::setCurrent(makeUser(accessFor("42")));

  User::publishCurrent(harness.mainActor, appGroup, observer);

  EXPECT_THAT(capture.log().texts("authentication"),
              testing::ElementsAre(testing::StartsWith("[!!] Could not publish the sync folder to the app group: ")));
  EXPECT_EQ(readFile(appGroup.file()), damaged);
  harness.mainActor.runPending();
  EXPECT_TRUE(observer.isLoggedIn());
}

}  // namespace
}  // namespace tessary::test
