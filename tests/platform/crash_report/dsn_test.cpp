#include "platform/crash_report/dsn.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary::platform::crash_report {
namespace {

struct ValidDsnCase {
  std::string text;
  std::string scheme;
  std::string publicKey;
  std::optional<std::string> secretKey;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string pathPrefix;
  std::string projectId;
  std::string envelopeUrl;
};

TEST(DsnTest, ParsesEachPartAndDerivesTheEnvelopeUrl) {
  const ValidDsnCase cases[] = {
      {"https://0123abcd@crash.example.com/42", "https", "0123abcd", std::nullopt,
       "crash.example.com", std::nullopt, "", "42",
       "https://crash.example.com/api/42/envelope/"},
      {"http://public:secret@127.0.0.1:8971/1", "http", "public", "secret", "127.0.0.1", 8971, "",
       "1", "http://127.0.0.1:8971/api/1/envelope/"},
      {"https://key@crash.example.com/reports/eu/7", "https", "key", std::nullopt,
       "crash.example.com", std::nullopt, "/reports/eu", "7",
       "https://crash.example.com/reports/eu/api/7/envelope/"},
      {"https://key:secret@crash.example.com:8443/base/900", "https", "key", "secret",
       "crash.example.com", 8443, "/base", "900",
       "https://crash.example.com:8443/base/api/900/envelope/"},
      {"http://key@[::1]:9000/5", "http", "key", std::nullopt, "[::1]", 9000, "", "5",
       "http://[::1]:9000/api/5/envelope/"},
      {"HTTPS://key@crash.example.com/3", "https", "key", std::nullopt, "crash.example.com",
       std::nullopt, "", "3", "https://crash.example.com/api/3/envelope/"},
  };
  for (const ValidDsnCase& expected : cases) {
    SCOPED_TRACE(expected.text);
    const auto dsn = Dsn::parse(expected.text);
    ASSERT_TRUE(dsn.has_value());
    EXPECT_EQ(dsn->scheme, expected.scheme);
    EXPECT_EQ(dsn->publicKey, expected.publicKey);
    EXPECT_EQ(dsn->secretKey, expected.secretKey);
    EXPECT_EQ(dsn->host, expected.host);
    EXPECT_EQ(dsn->port, expected.port);
    EXPECT_EQ(dsn->pathPrefix, expected.pathPrefix);
    EXPECT_EQ(dsn->projectId, expected.projectId);
    EXPECT_EQ(dsn->text, expected.text);
    EXPECT_EQ(dsn->envelopeUrl(), expected.envelopeUrl);
  }
}

TEST(DsnTest, RejectsMalformedText) {
  const char* const cases[] = {
      "",
      "not a url",
      "ftp://key@crash.example.com/1",          // another scheme
      "file:///etc/1",                          // another scheme, no host
      "crash.example.com/1",                    // no scheme
      "https://crash.example.com/1",            // no public key
      "https://@crash.example.com/1",           // empty public key
      "https://:secret@crash.example.com/1",    // only a secret key
      "https://key:@crash.example.com/1",       // empty secret key
      "https://key@crash.example.com",          // no project id
      "https://key@crash.example.com/",         // empty project id
      "https://key@crash.example.com/1/",       // project id followed by a slash
      "https://key@crash.example.com/project",  // non-numeric project id
      "https://key@crash.example.com/12a",      // non-numeric project id
      "https://key@crash.example.com/base//1",  // empty path segment
      "https://key@crash.example.com:0/1",      // port 0
      "https://key@crash.example.com:70000/1",  // port out of range
      "https://key@/1",                         // no host
      "https:/key@crash.example.com/1",         // one slash after the scheme
      "https://key@crash.example.com/1?x=y",    // query
      "https://key@crash.example.com/1#x",      // fragment
      " https://key@crash.example.com/1",       // surrounding space
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Dsn::parse(text).has_value());
  }
}

}  // namespace
}  // namespace tessary::platform::crash_report
