#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/crypto/sha256.h"

namespace tessary::devservice {

// Bytes kept in a file of their own. The file goes with the last owner of this object, so that a
// download still on its way keeps reading what it started with after the asset changed.
class StoredFile {
 public:
  StoredFile(std::filesystem::path path, std::uint64_t size, std::string sha256);
  ~StoredFile();
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // SHA-256 of the bytes, 64 lowercase hexadecimal characters; empty when they were not hashed.
  const std::string& sha256() const { return sha256_; }
  // All the bytes, for a test's check.
  std::string readAll() const;

 private:
  std::filesystem::path path_;
  std::uint64_t size_;
  std::string sha256_;
};

// Writes bytes to a new file as they arrive, hashing them on the way unless told not to. The file is
// removed unless finish() hands it over.
class StoredFileWriter {
 public:
  enum class Hashing { on, off };

  // Throws std::runtime_error when the file cannot be made.
  explicit StoredFileWriter(std::filesystem::path path, Hashing hashing = Hashing::on);
  ~StoredFileWriter();
  StoredFileWriter(const StoredFileWriter&) = delete;
  StoredFileWriter& operator=(const StoredFileWriter&) = delete;

  // False once a write failed; the file is then left to the destructor.
  bool append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Closes the file and hands it over (with an empty sha256() when it was not hashed). Throws
  // std::runtime_error after a failed write.
  std::shared_ptr<const StoredFile> finish();

 private:
  std::filesystem::path path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  std::unique_ptr<platform::crypto::Sha256> hash_;
};

// `bytes` as a stored file at `path`.
std::shared_ptr<const StoredFile> storeBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessary::devservice
