#include "tools/devservice/stored_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/crypto/sha256.h"

namespace tessary::devservice {

StoredFile::StoredFile(std::filesystem::path path, std::uint64_t size, std::string sha256)
    : path_(std::move(path)), size_(size), sha256_(std::move(sha256)) {}

StoredFile::~StoredFile() {
  // The whole data folder may be gone already, when the service stopped first.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string StoredFile::readAll() const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path_.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

StoredFileWriter::StoredFileWriter(std::filesystem::path path, Hashing hashing)
    : path_(std::move(path)), hash_(hashing == Hashing::on ? std::make_unique<platform::crypto::Sha256>() : nullptr) {
  descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor_ < 0) {
    throw std::runtime_error("cannot make " + path_.string() + ": " + std::strerror(errno));
  }
}

StoredFileWriter::~StoredFileWriter() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool StoredFileWriter::append(std::string_view bytes) {
  if (failed_) return false;
  try {
    if (hash_) hash_->update(bytes);
  } catch (const std::exception&) {
    failed_ = true;
  }
  while (!failed_ && !bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return !failed_;
}

std::shared_ptr<const StoredFile> StoredFileWriter::finish() {
  if (descriptor_ < 0) throw std::logic_error("the stored file was finished before");
  std::string hex;
  try {
    if (!failed_ && hash_) hex = hash_->finishHex();
  } catch (const std::exception&) {
    failed_ = true;
  }
  if (failed_) throw std::runtime_error("cannot write " + path_.string());
  if (::close(descriptor_) != 0) {
    descriptor_ = -1;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    throw std::runtime_error("cannot write " + path_.string());
  }
  descriptor_ = -1;
  return std::make_shared<const StoredFile>(path_, size_, std::move(hex));
}

std::shared_ptr<const StoredFile> storeBytes(const std::filesystem::path& path, std::string_view bytes) {
  StoredFileWriter writer(path);
  if (!writer.append(bytes)) throw std::runtime_error("cannot write " + path.string());
  return writer.finish();
}

}  // namespace tessary::devservice
