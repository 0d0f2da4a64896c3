/*
 * Maps each UserError case to its fixed message; a value outside the enum falls through the switch
 * to the no-active-user text.
 */
#include "foundation/user_error.h"

namespace tessary {

const char* UserError::what() const noexcept {
  switch (case_) {
    case Case::noUserInCoreData:
      return "No user information stored in core data";
    case Case::couldNotRestoreUrl:
      return "Stored sync directory could not be resolved";
    case Case::noActiveUser:
      return "No user is currently logged in";
  }
  return "No user is currently logged in";
}

}  // namespace tessary
