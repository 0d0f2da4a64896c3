// Which redirects are followed and where the Authorization header may go. The client is tested
// against loopback servers too, but only over plain http: there is no https origin on loopback
// here, so the https cases are checked on the rule itself.
#include "platform/http/redirect_rule.h"

#include <gtest/gtest.h>

namespace tessary::platform::http {
namespace {

Url parsed(const char* text) {
  const auto url = Url::parse(text);
  if (!url) throw std::invalid_argument(text);
  return *url;
}

TEST(RedirectRuleTest, FollowsToHttpsOrToTheSameSchemeAndHostOnly) {
  struct Case {
    const char* from;
    const char* to;
    bool followed;
  };
  const Case cases[] = {
      {"https://api.example.com/a", "http://api.example.com/a", false},  // a downgrade, even on one host
      {"https://api.example.com/a", "http://cdn.example.net/a", false},
      {"https://api.example.com/a", "https://cdn.example.net/a", true},
      {"http://127.0.0.1:8970/a", "https://cdn.example.net/a", true},
      {"http://127.0.0.1:8970/a", "http://127.0.0.1:8971/b", true},
      {"http://127.0.0.1:8970/a", "http://localhost:8970/b", false},
      {"http://API.example.com/a", "http://api.example.com/b", true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.from) + " -> " + testCase.to);
    EXPECT_EQ(mayFollowRedirect(parsed(testCase.from), parsed(testCase.to)), testCase.followed);
  }
}

TEST(RedirectRuleTest, AnOriginIsSchemeHostAndPort) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  const Case cases[] = {
      {"https://api.example.com/a", "https://api.example.com:443/b?c", true},
      {"https://API.example.com/a", "https://api.example.com/b", true},
      {"https://api.example.com/a", "http://api.example.com/a", false},
      {"https://api.example.com/a", "https://api.example.com:8443/a", false},
      {"http://127.0.0.1:8970/a", "http://127.0.0.1:8971/a", false},
      {"https://api.example.com/a", "https://cdn.example.com/a", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.first) + " vs " + testCase.second);
    EXPECT_EQ(sameOrigin(parsed(testCase.first), parsed(testCase.second)), testCase.same);
    EXPECT_EQ(sameOrigin(parsed(testCase.second), parsed(testCase.first)), testCase.same);
  }
}

}  // namespace
}  // namespace tessary::platform::http
