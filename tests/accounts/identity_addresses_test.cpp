#include <gtest/gtest.h>

#include <map>
#include <string>

#include "accounts/identity_tenant.h"
#include "accounts/url_query.h"

namespace tessary::identity {
namespace {

TEST(IdentityTenantTest, UsesHttpsExceptForALoopbackStandIn) {
  const struct {
    const char* domain;
    const char* origin;
  } cases[] = {
      {"login.example.com", "https://login.example.com"},
      {"login.example.com:8443", "https://login.example.com:8443"},
      {"127.0.0.1:8970", "http://127.0.0.1:8970"},
      {"localhost:8970", "http://localhost:8970"},
      {"[::1]:8970", "http://[::1]:8970"},
      // Only the host decides: a tenant named like a loopback address is not one.
      {"127.0.0.1.example.com", "https://127.0.0.1.example.com"},
      {"localhost.example.com", "https://localhost.example.com"},
  };
  for (const auto& c : cases) {
    const IdentityTenant tenant("client", c.domain, "com.lumarin.sync");
    EXPECT_EQ(tenant.origin(), c.origin) << c.domain;
    EXPECT_EQ(tenant.authorizeUrl(), std::string(c.origin) + "/authorize");
    EXPECT_EQ(tenant.tokenUrl(), std::string(c.origin) + "/oauth/token");
  }
}

TEST(IdentityTenantTest, RedirectUriUsesTheBundleIdAsSchemeAndInThePath) {
  EXPECT_EQ(IdentityTenant("client", "login.example.com", "com.lumarin.sync").redirectUri(),
            "com.lumarin.sync://login.example.com/macos/com.lumarin.sync/callback");
  EXPECT_EQ(IdentityTenant("client", "127.0.0.1:8970", "com.lumarin.sync").redirectUri(),
            "com.lumarin.sync://127.0.0.1:8970/macos/com.lumarin.sync/callback");
}

TEST(UrlQueryTest, EncodesEveryReservedByteOfNamesAndValues) {
  EXPECT_EQ(encodeQuery({{"scope", "manage:assets offline_access"},
                         {"redirect_uri", "com.lumarin.sync://h/macos/com.lumarin.sync/callback"},
                         {"a&b=c", "1+1=2 %"},
                         {"safe", "AZaz09-._~"}}),
            "scope=manage%3Aassets%20offline_access"
            "&redirect_uri=com.lumarin.sync%3A%2F%2Fh%2Fmacos%2Fcom.lumarin.sync%2Fcallback"
            "&a%26b%3Dc=1%2B1%3D2%20%25&safe=AZaz09-._~");
}

TEST(UrlQueryTest, DecodesWhatItEncodesAndWhatFormsSend) {
  const QueryItems items{{"code", "a/b+c d"}, {"state", "\xc3\xa4%&="}, {"empty", ""}};
  const auto decoded = decodeQuery(encodeQuery(items));
  EXPECT_EQ(decoded, (std::map<std::string, std::string>{
                         {"code", "a/b+c d"}, {"state", "\xc3\xa4%&="}, {"empty", ""}}));

  EXPECT_EQ(decodeQuery("a=1+2&flag&b=%41%42&a=second&&bad=%4&worse=%zz"),
            (std::map<std::string, std::string>{{"a", "1 2"}, {"flag", ""}, {"b", "AB"}}));
}

}  // namespace
}  // namespace tessary::identity
