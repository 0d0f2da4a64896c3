#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/body_chunk.h"
#include "platform/http/file_body.h"

namespace tessary::Api::Assets::Models {

// The bytes of an upload's file: the open file itself, read while the request is sent so that an
// upload never holds the file in memory (MultipartFile::fromFile), or bytes in memory (a part read
// back from JSON, or built by a test).
class FileData {
 public:
  FileData() = default;
  FileData(std::string bytes) : bytes_(std::move(bytes)) {}
  FileData(const char* bytes) : bytes_(bytes) {}
  explicit FileData(std::shared_ptr<const platform::http::FileBody> file) : file_(std::move(file)) {}

  std::uint64_t size() const { return file_ ? file_->size() : bytes_.size(); }
  // What a request body sends; valid while this lives.
  platform::http::BodyChunk bodyChunk() const;
  // All the bytes in one buffer: an open file is read whole, so only for JSON and tests.
  std::string bytes() const;

  // The same bytes in memory, or the same open file.
  bool operator==(const FileData& other) const { return file_ == other.file_ && bytes_ == other.bytes_; }

 private:
  std::string bytes_;
  std::shared_ptr<const platform::http::FileBody> file_;
};

}  // namespace tessary::Api::Assets::Models
