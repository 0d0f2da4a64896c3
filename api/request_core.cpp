#include "api/request_core.h"

#include "api/access_rejected_error.h"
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
constexpr const char* kAuthorization = "Authorization";
constexpr std::string_view kBearer = "Bearer ";
// The status of an answer that refuses the request's credentials.
constexpr long kUnauthorized = 401;

void setBearer(platform::http::HttpRequest& request, const std::string& token) {
  for (auto& header : request.headers) {
    if (header.name == kAuthorization) {
      header.value = std::string(kBearer) + token;
      return;
    }
  }
  request.headers.push_back({kAuthorization, std::string(kBearer) + token});
}

std::string bearerOf(const platform::http::HttpRequest& request) {
  for (const auto& header : request.headers) {
    if (header.name == kAuthorization && header.value.starts_with(kBearer)) return header.value.substr(kBearer.size());
  }
  return {};
}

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
  setBearer(request, bearer);
  return request;
}

std::string RequestCore::send(std::string_view url, HttpMethod method,
                              const std::optional<std::string>& token) const {
  auto request = makeRequest(url, method, false, token);
  return perform(request, token ? Authorisation::givenToken : Authorisation::signedInUser);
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

std::string RequestCore::perform(platform::http::HttpRequest& request, Authorisation authorisation) const {
  auto response = answerOf(request);
  // A token the service revoked or replaced would otherwise stop every request until it expires.
  if (response.statusCode == kUnauthorized && authorisation == Authorisation::signedInUser) {
    response = answerWithRenewedToken(request);
  }
  checkStatus(response);
  return std::move(response.body);
}

platform::http::HttpResponse RequestCore::answerOf(const platform::http::HttpRequest& request) const {
  auto response = transfer(request);
  // The body's copy for the line is made only when something takes debug lines.
  if (Log::api().takes(Log::Level::debug)) {
    Log::api().debug("API response", LogContext::data({response.body.begin(), response.body.end()}));
  }
  return response;
}

platform::http::HttpResponse RequestCore::answerWithRenewedToken(platform::http::HttpRequest& request) const {
  Log::api().notice("API refused the access token, renewing it", LogContext(request.url));
  std::optional<std::string> renewed;
  try {
    renewed = access_.replaceRejectedToken(bearerOf(request), kMinimumTokenValidity);
  } catch (...) {
    throw AccessRejectedError::renewalFailed(std::current_exception());
  }
  if (!renewed) throw UserError::noActiveUser();
  setBearer(request, *renewed);
  auto response = answerOf(request);
  if (response.statusCode == kUnauthorized) {
    Log::api().notice("API refused the renewed access token",
                      LogContext{{"code", response.statusCode},
                                 {"body", LogContext::data({response.body.begin(), response.body.end()})}});
    throw AccessRejectedError::renewedTokenRefused();
  }
  return response;
}

}  // namespace tessary::Api
