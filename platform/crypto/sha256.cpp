/*
 * Computes SHA-256 through OpenSSL's EVP digest interface: the constructor starts the digest,
 * update feeds bytes into it, and finishHex ends it and spells the digest in hexadecimal.
 * sha256Hex does all three for one buffer.
 */
#include "platform/crypto/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tessary::platform::crypto {

// Holds the EVP context behind a pointer and frees it when the Sha256 is destroyed.
struct Sha256::Context {
  EVP_MD_CTX* evp = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(evp); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Only allocation can fail here; a digest that cannot start is a broken process, not a bad file.
  if (context_->evp == nullptr || EVP_DigestInit_ex(context_->evp, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not be started");
  }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* bytes, std::size_t count) {
  // Zero bytes leave the digest unchanged, so OpenSSL is not called for them.
  if (count == 0) return;
  if (EVP_DigestUpdate(context_->evp, bytes, count) != 1) throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->evp, digest, &length) != 1) throw std::runtime_error("SHA-256 could not finish");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes first, then the low one: a byte 0x3a becomes "3a".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finishHex();
}

}  // namespace tessary::platform::crypto
