#include "tools/devservice/access_token_minter.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace tessary::devservice {

std::string base64UrlEncode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (const int shift : {18, 12, 6, 0}) text += kAlphabet[(group >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    for (const int shift : {18, 12}) text += kAlphabet[(group >> shift) & 63];
  } else if (i + 2 == bytes.size()) {
    const unsigned group =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    for (const int shift : {18, 12, 6}) text += kAlphabet[(group >> shift) & 63];
  }
  return text;
}

std::string s256Challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string randomToken(std::size_t byteCount) {
  std::string bytes(byteCount, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return base64UrlEncode(bytes);
}

AccessTokenMinter::AccessTokenMinter(std::string userIdClaim)
    : userIdClaim_(std::move(userIdClaim)), signingKey_(randomToken(32)) {}

std::string AccessTokenMinter::mint(const std::string& userId, const std::string& providerUrl,
                                    const std::string& audience, const std::string& scope,
                                    std::chrono::system_clock::time_point mintedAt,
                                    std::chrono::seconds lifetime) const {
  const auto iat = std::chrono::duration_cast<std::chrono::seconds>(mintedAt.time_since_epoch()).count();
  const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  const nlohmann::json claims = {
      {"iss", providerUrl},  {"sub", "devservice|" + userId}, {"aud", audience},
      {"iat", iat},     {"exp", iat + lifetime.count()}, {"scope", scope},
      // A fresh id, so that two tokens minted in the same second differ.
      {"jti", randomToken(12)}, {userIdClaim_, userId},
  };
  const std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), signingKey_.data(), static_cast<int>(signingKey_.size()),
            reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac, &length)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return signingInput + "." + base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac), length));
}

}  // namespace tessary::devservice
