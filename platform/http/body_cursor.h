#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/http/body_chunk.h"

namespace tessary::platform::http {

// Walks a request body for libcurl's read callback, chunk by chunk, and can start over at any
// offset when libcurl rewinds the body.
class BodyCursor {
 public:
  // `body` must outlive the cursor.
  explicit BodyCursor(const std::vector<BodyChunk>& body) : body_(body) {}

  // Copies up to `capacity` of the following bytes; 0 at the end. Throws what a source throws, and
  // std::runtime_error when a source ends before its announced size.
  std::size_t read(char* buffer, std::size_t capacity);

  // Moves to `offset` from the start; false when the body is shorter.
  bool seek(std::uint64_t offset);

 private:
  const std::vector<BodyChunk>& body_;
  std::size_t chunkIndex_ = 0;
  // Within the current chunk.
  std::uint64_t offset_ = 0;
};

}  // namespace tessary::platform::http
