#pragma once

#include "platform/http/http_request.h"

namespace tessary::Api {

// Passes every status up to 299, whatever the body. Above it, logs the notice "API returned with a
// failure status code" with the code and the body and throws ApiError::requestFailed.
void checkStatus(const platform::http::HttpResponse& response);

}  // namespace tessary::Api
