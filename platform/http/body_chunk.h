#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessary::platform::http {

// Bytes of a request body that are read while the request is sent, such as a file, so that they
// are never held whole in memory.
class BodySource {
 public:
  virtual ~BodySource() = default;

  // How many bytes the source gives. The request announces this length before its first byte.
  virtual std::uint64_t size() const = 0;

  // Copies up to `capacity` bytes from `offset` to `buffer` and answers how many: fewer only at the
  // end, none past it. Throws when the bytes cannot be read or are no longer the ones the size
  // announced; a transfer then ends before its body is complete.
  virtual std::size_t read(std::uint64_t offset, char* buffer, std::size_t capacity) const = 0;
};

// One piece of a request body: bytes in memory, or a source read as the transfer goes. Both belong
// to the caller and must outlive the transfer.
using BodyChunk = std::variant<std::string_view, const BodySource*>;

std::uint64_t chunkSize(const BodyChunk& chunk);

// The whole body in one buffer, sources read in full: for small bodies and tests.
std::string bodyBytes(const std::vector<BodyChunk>& body);

}  // namespace tessary::platform::http
