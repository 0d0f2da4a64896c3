/*
 * Parses file number key texts into a compact form: plain decimal numbers, alone or as a
 * project:file pair, become two integers, and any other text is kept as an owned string. Equality,
 * hashing and text() all work from that form, and qualified() builds the pair directly when both
 * parts are decimal, without joining them into text first.
 */
#include "sync/detection/file_number_key.h"

#include <charconv>
#include <functional>
#include <optional>

namespace tessary {

namespace {

// The number a text spells in plain decimal ("0", "42"; no sign, blank or leading zero), as the
// listing writes file numbers; none for any other text, so that a number has one text only.
std::optional<std::uint64_t> decimal(std::string_view text) {
  // Leading zeros are refused so that "011" stays text and can never equal "11".
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial parse such as "12a", or a value past 64 bits, is not a number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

FileNumberKey::FileNumberKey(std::string_view text) {
  if (const auto file = decimal(text)) {
    file_ = *file;
    return;
  }
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    const auto project = decimal(text.substr(0, colon));
    const auto file = decimal(text.substr(colon + 1));
    // The largest number marks a key without a project, so a project number of that value keeps
    // the whole key as text.
    if (project && file && *project != kNoProject) {
      project_ = *project;
      file_ = *file;
      return;
    }
  }
  other_ = std::make_unique<const std::string>(text);
}

FileNumberKey::FileNumberKey(const FileNumberKey& other)
    : project_(other.project_),
      file_(other.file_),
      other_(other.other_ ? std::make_unique<const std::string>(*other.other_) : nullptr) {}

FileNumberKey& FileNumberKey::operator=(const FileNumberKey& other) {
  // Copies first, then move-assigns, reusing the copy constructor's deep copy of the text.
  if (this != &other) *this = FileNumberKey(other);
  return *this;
}

FileNumberKey FileNumberKey::qualified(std::string_view project, std::string_view file) {
  const auto projectNumber = decimal(project);
  const auto fileNumber = decimal(file);
  if (!projectNumber || !fileNumber || *projectNumber == kNoProject) {
    std::string text(project);
    text += ':';
    text += file;
    return FileNumberKey(std::string_view(text));
  }
  FileNumberKey key;
  key.project_ = *projectNumber;
  key.file_ = *fileNumber;
  return key;
}

std::string FileNumberKey::text() const {
  if (other_) return *other_;
  if (project_ == kNoProject) return std::to_string(file_);
  return std::to_string(project_) + ":" + std::to_string(file_);
}

bool operator==(const FileNumberKey& a, const FileNumberKey& b) {
  // A text key never equals a numeric one: any text that parses as numbers is always stored as
  // numbers.
  if (a.other_ || b.other_) return a.other_ && b.other_ && *a.other_ == *b.other_;
  return a.project_ == b.project_ && a.file_ == b.file_;
}

std::size_t FileNumberKey::Hash::operator()(const FileNumberKey& key) const {
  if (key.other_) return std::hash<std::string>()(*key.other_);
  // Mixes the project's number into the file's (the file numbers alone are mostly distinct).
  std::uint64_t value = key.file_ ^ (key.project_ * 0x9E3779B97F4A7C15ULL);
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  return static_cast<std::size_t>(value);
}

}  // namespace tessary
