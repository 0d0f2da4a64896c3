#include "accounts/login_attempts.h"

namespace tessary {

LoginAttempts& LoginAttempts::shared() {
  static LoginAttempts attempts;
  return attempts;
}

}  // namespace tessary
