#pragma once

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

}  // namespace tessary::Api::Download
