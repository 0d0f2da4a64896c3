/*
 * Parses texts with Url::parse and checks which are accepted as absolute URLs with a host, and
 * what scheme and host come out. Accepted texts keep their exact original text.
 */
#include "foundation/url.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(UrlTest, ParsesAbsoluteUrlsWithAHost) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
  };
  // The scheme comes back lowercased while the host keeps its case, IPv6 hosts keep their
  // brackets, and the port is not part of the host.
  const Case cases[] = {
      {"https://app.example.com/app/settings/billing", "https", "app.example.com"},
      {"http://127.0.0.1:8970/v0.1/assets/a%2Fb", "http", "127.0.0.1"},
      {"HTTPS://API.example.com", "https", "API.example.com"},
      {"http://[::1]:80/x?y=1#z", "http", "[::1]"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    const auto url = Url::parse(testCase.text);
    ASSERT_TRUE(url.has_value());
    // text returns the input as given, percent escapes and uppercase scheme included.
    EXPECT_EQ(url->text(), testCase.text);
    EXPECT_EQ(url->scheme(), testCase.scheme);
    EXPECT_EQ(url->host(), testCase.host);
  }
}

TEST(UrlTest, RefusesTextsThatAreNoAbsoluteUrl) {
  // Refused: empty text, no scheme, a scheme with no host, a relative path, a host with no scheme,
  // and a space in either the path or the host.
  for (const char* text : {"", "not a url", "http://", "/v0.1/assets", "127.0.0.1/assets",
                           "http://host/a b", "http://ho st/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text).has_value());
  }
  // The explicit length of 15 keeps the NUL inside the view, so the parser sees a control byte in
  // the path, not a shorter text.
  EXPECT_FALSE(Url::parse(std::string_view("http://host/a\0b", 15)).has_value());
}

}  // namespace
}  // namespace tessary
