#include "api/check_status.h"

#include "api/api_error.h"
#include "foundation/log.h"

namespace tessary::Api {

void checkStatus(const platform::http::HttpResponse& response) {
  if (response.statusCode <= 299) return;
  Log::api().notice(
      "API returned with a failure status code",
      LogContext{{"code", response.statusCode},
                 {"body", LogContext::data({response.body.begin(), response.body.end()})}});
  throw ApiError::requestFailed(response.statusCode);
}

}  // namespace tessary::Api
