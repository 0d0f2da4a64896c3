#include "accounts/pkce.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tessary::identity {
namespace {

TEST(Base64UrlEncodeTest, EncodesWithoutPaddingInTheUrlSafeAlphabet) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two characters that differ from plain base64 ("+" and "/").
      {"\xfb\xff", "-_8"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64UrlEncode(c.bytes), c.text) << c.text;
}

TEST(PkceTest, ChallengeOfTheStandardsExampleVerifier) {
  // RFC 7636, appendix B.
  EXPECT_EQ(s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceTest, GeneratedVerifiersAreFreshUnreservedTextWithTheirChallenge) {
  std::set<std::string> verifiers;
  for (int i = 0; i < 20; ++i) {
    const Pkce pkce = Pkce::generate();
    // 43 to 128 unreserved characters (RFC 7636, section 4.1).
    EXPECT_EQ(pkce.verifier.size(), 43u);
    EXPECT_EQ(pkce.verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    EXPECT_EQ(pkce.challenge, s256Challenge(pkce.verifier));
    verifiers.insert(pkce.verifier);
  }
  EXPECT_EQ(verifiers.size(), 20u);
}

}  // namespace
}  // namespace tessary::identity
