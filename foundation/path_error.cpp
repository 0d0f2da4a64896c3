#include "foundation/path_error.h"

namespace tessary {

const char* PathError::what() const noexcept {
  switch (case_) {
    case Case::couldNotReadSystemFileId:
      return "The operation couldn\u2019t be completed. (PathError error 0.)";
  }
  return "The operation couldn\u2019t be completed.";
}

}  // namespace tessary
