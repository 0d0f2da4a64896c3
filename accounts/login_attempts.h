#pragma once

#include <atomic>

namespace tessary {

// What the sign-ins of this run leave for the next one: whether one failed at the identity provider,
// and how often the sign-in sheet was cancelled. Neither is ever reset during a run. Safe from any
// thread.
class LoginAttempts {
 public:
  LoginAttempts() = default;
  LoginAttempts(const LoginAttempts&) = delete;
  LoginAttempts& operator=(const LoginAttempts&) = delete;

  // The process's record, made on first use.
  static LoginAttempts& shared();

  bool previousLoginFailed() const { return previousLoginFailed_.load(); }
  void recordFailedLogin() { previousLoginFailed_.store(true); }

  int loginCancelCount() const { return loginCancelCount_.load(); }
  // The sign-in sheet's Cancel.
  void recordCancel() { loginCancelCount_.fetch_add(1); }

  // Whether the next sign-in shows its page in the browser rather than in a sign-in sheet of the
  // system: after a failed sign-in in this run, or once the sheet was cancelled twice. There is no
  // system release here whose sheet must be avoided, so nothing else decides it.
  bool useBrowserFallback() const { return previousLoginFailed() || loginCancelCount() >= 2; }

 private:
  std::atomic<bool> previousLoginFailed_ = false;
  std::atomic<int> loginCancelCount_ = 0;
};

}  // namespace tessary
