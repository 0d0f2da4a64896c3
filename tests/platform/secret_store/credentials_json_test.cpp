#include "platform/secret_store/credentials_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/secret_store/secret_store_error.h"

namespace tessary::platform::secret_store {
namespace {

using namespace std::chrono_literals;

TEST(CredentialsJsonTest, ReadsTheStoredForm) {
  // Records stored by earlier runs must stay readable: this is the form kept in the keyring.
  const struct {
    const char* name;
    const char* json;
    Credentials record;
  } cases[] = {
      {"every field",
       R"({"accessToken":"at","tokenType":"Bearer","expiresAt":1900000000,)"
       R"("refreshToken":"rt","idToken":"it","scope":"offline_access"})",
       {"at", "Bearer", std::chrono::sys_seconds(1'900'000'000s), "rt", "it", "offline_access"}},
      {"absent fields",
       R"({"accessToken":"at","tokenType":"Bearer","expiresAt":1700000000})",
       {"at", "Bearer", std::chrono::sys_seconds(1'700'000'000s), {}, {}, {}}},
      {"null fields",
       R"({"accessToken":"at","tokenType":"Bearer","expiresAt":0,)"
       R"("refreshToken":null,"idToken":null,"scope":null})",
       {"at", "Bearer", std::chrono::sys_seconds{}, {}, {}, {}}},
      {"unknown fields are ignored",
       R"({"accessToken":"at","tokenType":"Bearer","expiresAt":5,"extra":[1]})",
       {"at", "Bearer", std::chrono::sys_seconds(5s), {}, {}, {}}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(credentialsFromJson(expected.json), expected.record);
  }
}

TEST(CredentialsJsonTest, WritesWhatItReads) {
  const Credentials records[] = {
      {"at", "Bearer", std::chrono::sys_seconds(1'900'000'000s), "rt", "it", "a b"},
      {"at", "Bearer", std::chrono::sys_seconds(1'700'000'000s), {}, {}, {}},
      {"at", "Bearer", std::chrono::sys_seconds(1'700'000'000s), "", {}, ""},
  };
  for (const auto& record : records) {
    const auto json = credentialsToJson(record);
    SCOPED_TRACE(json);
    EXPECT_EQ(credentialsFromJson(json), record);
  }
  // Absent fields are left out rather than written as null.
  EXPECT_EQ(nlohmann::json::parse(credentialsToJson(records[1])),
            (nlohmann::json{{"accessToken", "at"}, {"tokenType", "Bearer"},
                            {"expiresAt", 1'700'000'000}}));
}

TEST(CredentialsJsonTest, RejectsOtherTextWithoutQuotingIt) {
  const std::string secret = "sekrit-4711";
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"not JSON", secret},
      {"truncated", R"({"accessToken":")" + secret},
      {"an array", "[\"" + secret + "\"]"},
      {"no access token", R"({"tokenType":"Bearer","expiresAt":1,"refreshToken":")" + secret + "\"}"},
      {"access token a number", R"({"accessToken":4711,"tokenType":"Bearer","expiresAt":1})"},
      {"no token type", R"({"accessToken":")" + secret + R"(","expiresAt":1})"},
      {"no expiry", R"({"accessToken":")" + secret + R"(","tokenType":"Bearer"})"},
      {"expiry as text", R"({"accessToken":"a","tokenType":"Bearer","expiresAt":")" + secret + "\"}"},
      {"expiry with a fraction", R"({"accessToken":"a","tokenType":"Bearer","expiresAt":1.5})"},
      {"refresh token a number",
       R"({"accessToken":")" + secret + R"(","tokenType":"Bearer","expiresAt":1,"refreshToken":7})"},
      {"scope an array", R"({"accessToken":"a","tokenType":"Bearer","expiresAt":1,"scope":["a"]})"},
  };
  for (const auto& unreadable : cases) {
    SCOPED_TRACE(unreadable.name);
    try {
      credentialsFromJson(unreadable.json);
      ADD_FAILURE() << "no error";
    } catch (const SecretStoreError& error) {
      EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
    }
  }
}

TEST(CredentialsJsonTest, RefusesToWriteTextThatIsNotUtf8) {
  const Credentials record{"at\xff", "Bearer", std::chrono::sys_seconds{}, {}, {}, {}};
  EXPECT_THROW(credentialsToJson(record), SecretStoreError);
}

}  // namespace
}  // namespace tessary::platform::secret_store
