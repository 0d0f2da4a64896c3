#include "sync/pass/access_rejection.h"

#include "api/access_rejected_error.h"
#include "api/sign_in_required_error.h"

namespace tessary {

bool isAccessRejection(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Api::AccessRejectedError&) {
    return true;
  } catch (const Api::SignInRequiredError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool requiresSignIn(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Api::AccessRejectedError& rejected) {
    // No renewal error: the renewed token was refused as well.
    return !rejected.renewalError() || requiresSignIn(rejected.renewalError());
  } catch (const Api::SignInRequiredError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tessary
