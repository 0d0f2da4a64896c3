#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>
#include <unistd.h>

namespace tessary::test {

// Permission checks as an unprivileged user for as long as this lives. Root reads any file, so as
// root the checks are made for the user "nobody" instead (on this thread only); files made
// meanwhile belong to "nobody" too.
class WithoutPrivilegedFileAccess {
 public:
  WithoutPrivilegedFileAccess() {
    if (::geteuid() != 0) return;
    ::setfsuid(kNobody);
    switched_ = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
  }
  WithoutPrivilegedFileAccess(const WithoutPrivilegedFileAccess&) = delete;
  WithoutPrivilegedFileAccess& operator=(const WithoutPrivilegedFileAccess&) = delete;
  ~WithoutPrivilegedFileAccess() {
    if (switched_) ::setfsuid(0);
  }

  bool effective() const { return ::geteuid() != 0 || switched_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

}  // namespace tessary::test
