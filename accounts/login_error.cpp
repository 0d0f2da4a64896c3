#include "accounts/login_error.h"

namespace tessary {

const char* LoginError::what() const noexcept {
  switch (case_) {
    case Case::syncDirectoryNotSet:
      return "No sync directory was set";
    case Case::loginStagePropertiesMissing:
      return "Missing expected properties from previous stage";
    case Case::wrongStage:
      return "Method called out of order";
  }
  return "Method called out of order";
}

}  // namespace tessary
