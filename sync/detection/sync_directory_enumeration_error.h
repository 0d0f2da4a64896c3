#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tessary {

// Why the sync folder could not be listed. Each case has one fixed text.
class SyncDirectoryEnumerationError : public std::exception {
 public:
  enum class Case : std::uint8_t {
    syncDirectoryNotSet,
    syncDirectoryDoesNotExist,
    enumeratorFailed,
    // Another folder is at the sync folder's path: a link to elsewhere, or a folder put there.
    syncDirectoryReplaced,
  };
  using enum Case;

  explicit SyncDirectoryEnumerationError(Case errorCase) noexcept : case_(errorCase) {}

  Case errorCase() const noexcept { return case_; }
  std::string errorDescription() const { return what(); }
  const char* what() const noexcept override;

  friend bool operator==(const SyncDirectoryEnumerationError& a, const SyncDirectoryEnumerationError& b) noexcept {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

}  // namespace tessary

template <>
struct std::hash<tessary::SyncDirectoryEnumerationError> {
  std::size_t operator()(const tessary::SyncDirectoryEnumerationError& error) const noexcept {
    return std::hash<tessary::SyncDirectoryEnumerationError::Case>{}(error.errorCase());
  }
};
