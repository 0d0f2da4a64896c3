#include "api/request_core.h"

#include "api/api_error.h"
#include "api/base_url.h"
#include "api/check_status.h"
#include "foundation/log.h"
#include "foundation/url.h"
#include "foundation/user_error.h"
#include "platform/http/transport_error.h"

namespace tessary::Api {
namespace {

// The shortest validity a token must have left when it is used; a shorter one is renewed first.
constexpr std::chrono::seconds kMinimumTokenValidity{300};

constexpr const char* kJsonType = "application/json";

}  // namespace

RequestCore::RequestCore(const EnvironmentBasedConfig& config, AccessProvider& access,
                         platform::http::HttpClient& http, std::size_t answerBodyLimit)
    : access_(access),
      http_(http),
      baseUrl_(makeBaseUrl(config)),
      unversionedBaseUrl_(makeUnversionedBaseUrl(config)),
      answerBodyLimit_(answerBodyLimit) {}

platform::http::HttpRequest RequestCore::makeRequest(std::string_view url, HttpMethod method, bool multipart,
                                                     const std::optional<std::string>& token) const {
  Log::api().info(std::string("Making api call (") + methodLogText(method) + ")", LogContext(url));
  if (!Url::parse(url)) throw ApiError::invalidUrl();

  platform::http::HttpRequest request;
  request.method = methodText(method);
  request.url = std::string(url);
  request.stallTimeout = requestTimeout;
  request.headers.push_back(
      {"Content-Type", multipart ? std::string("multipart/form-data; boundary=") + multipartBoundary : kJsonType});
  request.headers.push_back({"Accept", kJsonType});

  std::string bearer;
  if (token) {
    bearer = *token;
  } else {
    auto current = access_.currentAccessToken(kMinimumTokenValidity);
    if (!current) throw UserError::noActiveUser();
    bearer = std::move(*current);
  }
  request.headers.push_back({"Authorization", "Bearer " + bearer});
  return request;
}

std::string RequestCore::send(std::string_view url, HttpMethod method,
                              const std::optional<std::string>& token) const {
  return perform(makeRequest(url, method, false, token));
}

void RequestCore::useMultipartBody(platform::http::HttpRequest& request, const MultipartFormData& form) {
  // The body may have needed a boundary of its own; the header must name the one it uses.
  for (auto& header : request.headers)
    if (header.name == "Content-Type") header.value = form.contentType();
  request.body = form.chunks();
}

platform::http::HttpResponse RequestCore::transfer(platform::http::HttpRequest request) const {
  request.answerBodyLimit = answerBodyLimit_;
  try {
    return http_.send(request);
  } catch (const platform::http::AnswerTooLargeError& tooLarge) {
    Log::api().notice("API answer is larger than the app takes",
                      LogContext{{"code", tooLarge.statusCode()}, {"limit", tooLarge.limit()}});
    throw ApiError::answerTooLarge(tooLarge.statusCode(), tooLarge.limit());
  }
}

std::string RequestCore::perform(const platform::http::HttpRequest& request) const {
  auto response = transfer(request);
  // The body's copy for the line is made only when something takes debug lines.
  if (Log::api().takes(Log::Level::debug)) {
    Log::api().debug("API response", LogContext::data({response.body.begin(), response.body.end()}));
  }
  checkStatus(response);
  return std::move(response.body);
}

}  // namespace tessary::Api
