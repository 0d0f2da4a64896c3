#include "platform/jwt/jwt_claims.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::platform::jwt {
namespace {

// Unpadded base64url, as a token issuer writes it.
std::string base64Url(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) text += kAlphabet[(value >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    for (int shift : {18, 12}) text += kAlphabet[(value >> shift) & 63];
  } else if (i + 2 == bytes.size()) {
    const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
    for (int shift : {18, 12, 6}) text += kAlphabet[(value >> shift) & 63];
  }
  return text;
}

const std::string kHeader = base64Url(R"({"alg":"RS256","typ":"JWT","kid":"key-1"})");
const std::string kSignature = base64Url("signature bytes \xfb\xff");

std::string tokenWithPayload(const std::string& payloadJson) {
  return kHeader + "." + base64Url(payloadJson) + "." + kSignature;
}

TEST(JwtClaimsTest, DecodesThePayloadsClaims) {
  const nlohmann::json claims = {
      {"iss", "https://tessary-test.example.com/"},
      {"sub", "auth0|5f1e"},
      {"aud", {"https://api.tessary.example.com", "https://tessary-test.example.com/userinfo"}},
      {"iat", 1700000000},
      {"exp", 1700086400},
      {"scope", "manage:assets manage:projects manage:profile offline_access"},
      {"https://tessary.example.com/user_id", "user-42"},
      {"name", "Zoë Ångström"},
  };
  EXPECT_EQ(decodeClaims(tokenWithPayload(claims.dump())), claims);
}

TEST(JwtClaimsTest, AcceptsAnEmptySignature) {
  // Unsigned tokens ("alg": "none") end with a dot; the signature is never checked anyway.
  const auto token = base64Url(R"({"alg":"none"})") + "." + base64Url(R"({"sub":"s"})") + ".";
  EXPECT_EQ(decodeClaims(token), (nlohmann::json{{"sub", "s"}}));
}

TEST(JwtClaimsTest, RejectsMalformedTokens) {
  const std::string payload = base64Url(R"({"sub":"s"})");
  const struct {
    const char* name;
    std::string token;
  } cases[] = {
      {"empty", ""},
      {"one part", payload},
      {"two parts", kHeader + "." + payload},
      {"four parts", kHeader + "." + payload + "." + kSignature + "." + kSignature},
      {"encrypted token (five parts)", kHeader + "." + payload + ".iv.ciphertext.tag"},
      {"empty payload", kHeader + ".." + kSignature},
      {"padded payload", kHeader + "." + base64Url(R"({"sub":"s1"})") + "==." + kSignature},
      {"base64 alphabet", kHeader + "." + payload + "+/." + kSignature},
      {"payload not JSON", kHeader + "." + base64Url("sub=s") + "." + kSignature},
      {"payload not UTF-8", kHeader + "." + base64Url("{\"sub\":\"\xff\"}") + "." + kSignature},
      {"payload an array", kHeader + "." + base64Url(R"(["sub"])") + "." + kSignature},
      {"payload a string", kHeader + "." + base64Url(R"("sub")") + "." + kSignature},
      {"header not JSON", base64Url("RS256") + "." + payload + "." + kSignature},
      {"header not base64url", "eyJ!." + payload + "." + kSignature},
      {"signature not base64url", kHeader + "." + payload + ".sig=="},
  };
  for (const auto& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    EXPECT_THROW(decodeClaims(malformed.token), JwtError);
  }
}

TEST(JwtClaimsTest, ErrorsDoNotQuoteTheToken) {
  // The parser's own message would quote the text near the fault.
  const std::string secret = "refresh-me-7d3f9a";
  try {
    decodeClaims(kHeader + "." + base64Url("{\"sub\": " + secret + "}") + "." + kSignature);
    FAIL() << "no error";
  } catch (const JwtError& error) {
    EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()), "JWT payload is not JSON");
  }
}

}  // namespace
}  // namespace tessary::platform::jwt
