#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tessary {

// The errors that change objects throw when their preconditions fail. Each case has one fixed
// text, which what() and errorDescription() give.
class DiffError : public std::exception {
 public:
  enum class Case : std::uint8_t {
    scrapProjectMismatch,
    uploadAssetBeforeProject,
    downloadAssetBeforeProject,
    noDownloadUrl,
    localPathCouldNotBeDetermined,
    noProjectName,
    updateBeforeCreate,
    movedAssetBetweenProject,
    deleteBeforeCreate,
    deleteHiddenAsset,
    actionNotImplemented,
  };
  using enum Case;

  explicit DiffError(Case errorCase) noexcept : case_(errorCase) {}

  Case errorCase() const noexcept { return case_; }
  std::string errorDescription() const { return what(); }
  const char* what() const noexcept override;

  friend bool operator==(const DiffError& a, const DiffError& b) noexcept { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace tessary

template <>
struct std::hash<tessary::DiffError> {
  std::size_t operator()(const tessary::DiffError& error) const noexcept {
    return std::hash<tessary::DiffError::Case>{}(error.errorCase());
  }
};
