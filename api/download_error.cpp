#include "api/download_error.h"

namespace tessary::Api::Download {

const char* DownloadError::what() const noexcept {
  switch (case_) {
    case Case::fileAlreadyExists:
      return "The operation couldn\u2019t be completed. (Api.Download.DownloadError error 0.)";
    case Case::invalidSourceUrl:
      return "The operation couldn\u2019t be completed. (Api.Download.DownloadError error 1.)";
  }
  return "The operation couldn\u2019t be completed.";
}

}  // namespace tessary::Api::Download
