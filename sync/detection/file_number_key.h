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

  // "<project>:<file>".
  static FileNumberKey qualified(std::string_view project, std::string_view file);

  std::string text() const;

  friend bool operator==(const FileNumberKey& a, const FileNumberKey& b);

  struct Hash {
    std::size_t operator()(const FileNumberKey& key) const;
  };

 private:
  FileNumberKey() = default;

  std::uint64_t project_ = 0;
  std::uint64_t file_ = 0;
  bool qualified_ = false;
  // The text, when it is not made of decimal numbers; none otherwise.
  std::shared_ptr<const std::string> other_;
};

}  // namespace tessary
