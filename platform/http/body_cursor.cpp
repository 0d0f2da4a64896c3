#include "platform/http/body_cursor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tessary::platform::http {

std::size_t BodyCursor::read(char* buffer, std::size_t capacity) {
  std::size_t written = 0;
  while (written < capacity && chunkIndex_ < body_.size()) {
    const BodyChunk& chunk = body_[chunkIndex_];
    const std::uint64_t size = chunkSize(chunk);
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset_, capacity - written));
    std::size_t count = wanted;
    if (const auto* bytes = std::get_if<std::string_view>(&chunk)) {
      std::memcpy(buffer + written, bytes->data() + offset_, wanted);
    } else if (wanted > 0) {
      count = std::get<const BodySource*>(chunk)->read(offset_, buffer + written, wanted);
      if (count == 0) throw std::runtime_error("A request body source ended before its announced size");
    }
    written += count;
    offset_ += count;
    if (offset_ == size) {
      ++chunkIndex_;
      offset_ = 0;
    }
  }
  return written;
}

bool BodyCursor::seek(std::uint64_t offset) {
  chunkIndex_ = 0;
  offset_ = 0;
  while (chunkIndex_ < body_.size() && offset >= chunkSize(body_[chunkIndex_])) {
    offset -= chunkSize(body_[chunkIndex_]);
    ++chunkIndex_;
  }
  if (chunkIndex_ == body_.size() && offset > 0) return false;
  offset_ = offset;
  return true;
}

}  // namespace tessary::platform::http
