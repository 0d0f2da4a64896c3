/*
 * Measures and flattens HTTP bodies made of chunks, each either bytes in memory or a BodySource
 * read on demand.
 */
#include "platform/http/body_chunk.h"

#include <stdexcept>

namespace tessary::platform::http {

std::uint64_t chunkSize(const BodyChunk& chunk) {
  if (const auto* bytes = std::get_if<std::string_view>(&chunk)) return bytes->size();
  return std::get<const BodySource*>(chunk)->size();
}

std::string bodyBytes(const std::vector<BodyChunk>& body) {
  std::string bytes;
  for (const auto& chunk : body) {
    if (const auto* view = std::get_if<std::string_view>(&chunk)) {
      bytes.append(*view);
      continue;
    }
    // The string is first grown by the source's announced size, and the bytes are read straight
    // into it. A read may return fewer bytes than asked, so the loop repeats until the size is
    // filled.
    const BodySource& source = *std::get<const BodySource*>(chunk);
    const std::size_t start = bytes.size();
    bytes.resize(start + source.size());
    std::uint64_t offset = 0;
    while (offset < source.size()) {
      const std::size_t count = source.read(offset, bytes.data() + start + offset, source.size() - offset);
      // A zero-byte read before the end would loop forever, so it throws instead.
      if (count == 0) throw std::runtime_error("A body source ended before its announced size");
      offset += count;
    }
  }
  return bytes;
}

}  // namespace tessary::platform::http
