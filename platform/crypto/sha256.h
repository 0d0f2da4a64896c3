#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessary::platform::crypto {

// An incremental SHA-256 digest. Feeding the bytes in chunks of any size gives the same digest as
// feeding them at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, std::size_t count);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

  // The digest as 64 lowercase hexadecimal characters. The object is spent afterwards.
  std::string finishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest of `bytes`, as finishHex gives it.
std::string sha256Hex(std::string_view bytes);

}  // namespace tessary::platform::crypto
