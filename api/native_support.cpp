#include "api/native_support.h"

#include <nlohmann/json.hpp>

#include "api/api_error.h"
#include "api/check_status.h"
#include "foundation/log.h"
#include "foundation/url.h"

namespace tessary::Api::NativeSupport {

Models::Support macos(const RequestCore& api) {
  const std::string url = api.unversionedBaseUrl() + "/native-support/macos";
  Log::api().info("Making api call (get)", LogContext(url));
  if (!Url::parse(url)) throw ApiError::invalidUrl();

  platform::http::HttpRequest request;
  request.method = "GET";
  request.url = url;
  const auto response = api.transfer(request);
  checkStatus(response);
  // A plain decoder: the model has no dates.
  return nlohmann::json::parse(response.body).get<Models::Support>();
}

}  // namespace tessary::Api::NativeSupport
