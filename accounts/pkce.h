#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary::identity {

// Base64url without padding (RFC 4648 section 5).
std::string base64UrlEncode(std::string_view bytes);

// `byteCount` bytes from the system's cryptographic random source, as base64url text. Throws
// std::runtime_error when no random bytes can be had.
std::string randomUrlSafeText(std::size_t byteCount);

// The S256 code challenge of a verifier: base64url of its SHA-256 (RFC 7636 section 4.2).
std::string s256Challenge(std::string_view verifier);

// The proof key of one authorization-code sign-in (RFC 7636): the verifier stays with the app until
// the code exchange, the authorization request carries only its challenge.
struct Pkce {
  std::string verifier;
  std::string challenge;

  // A fresh verifier of 43 characters (32 random bytes) and its S256 challenge.
  static Pkce generate();
};

}  // namespace tessary::identity
