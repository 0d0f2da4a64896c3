#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tessary {

// A file number key as the matcher indexes it: a file number ("11"), or one qualified by its
// project folder's ("100:11"). Decimal numbers are held as numbers, so the index needs no text per
// key; any other text (a damaged row's) is kept as it is. Two keys are equal exactly when their
// texts are.
class FileNumberKey {
 public:
  // From the key's text: "<file>" or "<project>:<file>".
  FileNumberKey(std::string_view text);  // NOLINT(google-explicit-constructor): a key is its text.
  FileNumberKey(const std::string& text) : FileNumberKey(std::string_view(text)) {}  // NOLINT
  FileNumberKey(const char* text) : FileNumberKey(std::string_view(text)) {}         // NOLINT
  FileNumberKey(const FileNumberKey& other);
  FileNumberKey& operator=(const FileNumberKey& other);
  FileNumberKey(FileNumberKey&&) noexcept = default;
  FileNumberKey& operator=(FileNumberKey&&) noexcept = default;
  ~FileNumberKey() = default;

  // "<project>:<file>".
  static FileNumberKey qualified(std::string_view project, std::string_view file);

  std::string text() const;

  friend bool operator==(const FileNumberKey& a, const FileNumberKey& b);

  struct Hash {
    std::size_t operator()(const FileNumberKey& key) const;
  };

 private:
  FileNumberKey() = default;

  // Marks a key without a project: the largest number, whose qualified keys are kept as text.
  static constexpr std::uint64_t kNoProject = ~std::uint64_t{0};

  // 24 bytes: the indexes and the hash cache hold a key per file.
  std::uint64_t project_ = kNoProject;
  std::uint64_t file_ = 0;
  // The text, when the numbers cannot stand for it; none otherwise. Such keys (a damaged row's)
  // are rare, so a copy copies the text.
  std::unique_ptr<const std::string> other_;
};

}  // namespace tessary
