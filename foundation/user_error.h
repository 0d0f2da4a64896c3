#pragma once

#include <exception>

namespace tessary {

// Failures about the signed-in user. It lives here, below every module that raises it, so that the
// API client can report that nobody is signed in without depending on the accounts module, which
// names it as User::UserError.
class UserError : public std::exception {
 public:
  enum class Case { noUserInCoreData, couldNotRestoreUrl, noActiveUser };

  explicit UserError(Case errorCase) : case_(errorCase) {}

  static UserError noUserInCoreData() { return UserError(Case::noUserInCoreData); }
  static UserError couldNotRestoreUrl() { return UserError(Case::couldNotRestoreUrl); }
  static UserError noActiveUser() { return UserError(Case::noActiveUser); }

  Case errorCase() const { return case_; }
  // The case's fixed text, e.g. "No user is currently logged in".
  const char* what() const noexcept override;

  friend bool operator==(const UserError& a, const UserError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace tessary
