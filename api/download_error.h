#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

namespace tessary::Api::Download {

// Failures of a file download of its own; they have no text of their own, what() gives the
// generic description of the case.
class DownloadError : public std::exception {
 public:
  enum class Case { fileAlreadyExists, invalidSourceUrl };

  explicit DownloadError(Case errorCase) : case_(errorCase) {}

  // Raised by no operation; kept so that the cases keep their numbers.
  static DownloadError fileAlreadyExists() { return DownloadError(Case::fileAlreadyExists); }
  // The source address does not parse as a URL.
  static DownloadError invalidSourceUrl() { return DownloadError(Case::invalidSourceUrl); }

  Case errorCase() const { return case_; }
  const char* what() const noexcept override;

  friend bool operator==(const DownloadError& a, const DownloadError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

// A download that was to replace one listed file found another item (or none) at its destination
// and was dropped, so that an edit made during the transfer is kept.
class ListedFileChangedError : public std::exception {
 public:
  explicit ListedFileChangedError(const std::filesystem::path& destination)
      : text_("The file changed on disk during the download and was kept; the download was dropped: " +
              destination.string()) {}

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// A download whose bytes are not the ones the server's record names (a body cut short under a short
// length, or other bytes): it was dropped, and nothing took the destination's place.
class ContentMismatchError : public std::exception {
 public:
  ContentMismatchError(const std::filesystem::path& destination, std::uint64_t receivedBytes,
                       const std::string& receivedSha256, const std::string& expectedSha256)
      : text_("The downloaded bytes are not the server's file (" + std::to_string(receivedBytes) +
              " bytes with SHA-256 " + receivedSha256 + ", the server's record says " + expectedSha256 +
              "); the download was dropped: " + destination.string()) {}

  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace tessary::Api::Download
