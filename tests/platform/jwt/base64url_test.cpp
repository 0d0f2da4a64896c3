#include "platform/jwt/base64url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary::platform::jwt {
namespace {

TEST(Base64UrlTest, DecodesUnpaddedText) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      // RFC 4648 test vectors, without their padding.
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "foobar"},
      // The two characters where base64url differs from base64 ("+" and "/").
      {"-_8", "\xfb\xff"},
      {"AAD__w", std::string("\x00\x00\xff\xff", 4)},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.text);
    EXPECT_EQ(decodeBase64Url(expected.text), expected.bytes);
  }
}

TEST(Base64UrlTest, RejectsTextNoEncoderWrites) {
  for (const char* text : {
           "Zg==",      // padding
           "Zm9v+w",    // base64's "+"
           "Zm9v/w",    // base64's "/"
           "Zm9 v",     // blank
           "Zm9v\n",    // line break
           "Z",         // one character carries no whole byte
           "Zm9vY",     // likewise after whole groups
           "Zm9v\xc3\xa4",  // non-ASCII
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64Url(text), std::nullopt);
  }
}

}  // namespace
}  // namespace tessary::platform::jwt
