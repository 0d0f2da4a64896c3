#include "sync/pass/access_rejection.h"

#include "api/access_rejected_error.h"

namespace tessary {

bool isAccessRejection(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Api::AccessRejectedError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tessary
