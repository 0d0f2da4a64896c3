#include "foundation/error_description.h"

namespace tessary {

std::string descriptionForLog(const std::exception& error) {
  // Every error type of this system puts its fixed text (or its generic description) in what();
  // nlohmann-json's decoding errors put their full representation there, id and position included.
  return error.what();
}

std::string descriptionForLog(std::exception_ptr error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return descriptionForLog(exception);
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace tessary
