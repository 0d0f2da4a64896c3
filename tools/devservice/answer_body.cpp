#include "tools/devservice/answer_body.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace tessary::devservice {
namespace {

// How much of a stored file goes to the sink at a time.
constexpr std::size_t kPiece = 64 * 1024;

// Opened once per answer; the stored file stays while the answer reads it.
class OpenedFile {
 public:
  explicit OpenedFile(std::shared_ptr<const StoredFile> file)
      : file_(std::move(file)), descriptor_(::open(file_->path().c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  bool write(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (descriptor_ < 0) return false;
    buffer_.resize(std::min(length, kPiece));
    while (true) {
      const ssize_t got = ::pread(descriptor_, buffer_.data(), buffer_.size(), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      return sink.write(buffer_.data(), static_cast<std::size_t>(got));
    }
  }

 private:
  std::shared_ptr<const StoredFile> file_;
  int descriptor_;
  std::vector<char> buffer_;
};

}  // namespace

std::size_t bodySize(const Answer& answer) {
  return answer.file ? static_cast<std::size_t>(answer.file->size()) : answer.body.size();
}

BodyWriter bodyWriter(const Answer& answer) {
  if (answer.file) {
    auto opened = std::make_shared<OpenedFile>(answer.file);
    return [opened](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      return opened->write(offset, length, sink);
    };
  }
  auto text = std::make_shared<const std::string>(answer.body);
  return [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    return sink.write(text->data() + offset, length);
  };
}

BodyWriter garbledLastByte(BodyWriter write, std::size_t size) {
  return [write = std::move(write), size](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    if (size == 0 || offset + length < size) return write(offset, length, sink);
    // Each call writes one piece that starts at `offset`; the one that holds the last byte changes it.
    httplib::DataSink changing;
    changing.write = [&](const char* data, std::size_t count) {
      std::string piece(data, count);
      if (offset + count == size) piece.back() = static_cast<char>(piece.back() ^ 0x01);
      return sink.write(piece.data(), piece.size());
    };
    return write(offset, length, changing);
  };
}

}  // namespace tessary::devservice
