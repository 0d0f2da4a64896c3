#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace tessary {

// Failures of the sign-in coordinator's own steps; each case has a fixed text.
class LoginError : public std::exception {
 public:
  enum class Case { syncDirectoryNotSet, loginStagePropertiesMissing, wrongStage };

  explicit LoginError(Case errorCase) : case_(errorCase) {}
  // No sync folder was chosen, or none could be recorded.
  static LoginError syncDirectoryNotSet() { return LoginError(Case::syncDirectoryNotSet); }
  // The results of signing in are missing when the sign-in is finished.
  static LoginError loginStagePropertiesMissing() { return LoginError(Case::loginStagePropertiesMissing); }
  // A step was called in a stage that does not allow it.
  static LoginError wrongStage() { return LoginError(Case::wrongStage); }

  Case errorCase() const { return case_; }
  // The case's text, e.g. "Method called out of order".
  const char* what() const noexcept override;

  friend bool operator==(const LoginError& a, const LoginError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace tessary

template <>
struct std::hash<tessary::LoginError> {
  std::size_t operator()(const tessary::LoginError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
