#pragma once

#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/access_provider.h"
#include "api/http_method.h"
#include "api/multipart_encoder.h"
#include "foundation/environment_based_config.h"
#include "platform/http/http_client.h"

namespace tessary::Api {

// How long a request may stall (no connection, or no byte moving either way) before it fails.
inline constexpr std::chrono::seconds requestTimeout{60};
// The boundary of every multipart body, unless the body's content holds it.
inline constexpr const char* multipartBoundary = "Boundary-x5sAgzNhCjJBuc2";

// A body value sent as JSON: anything nlohmann-json can write.
template <typename Body>
concept JsonBody = requires(const Body& body) { nlohmann::json(body); };

// A body value sent as multipart/form-data: it lists its present fields.
template <typename Body>
concept MultipartBody = requires(const Body& body) {
  { body.multipartFields() } -> std::same_as<std::vector<MultipartField>>;
};

// Builds and sends the API's requests: the base addresses, the headers, the bearer token, the
// request log lines and the status test. It keeps no state of its own besides the two addresses;
// any number of threads may use one at once.
class RequestCore {
 public:
  // All three must outlive the core. An answer body over `answerBodyLimit` bytes fails the
  // request; tests pass a small bound.
  RequestCore(const EnvironmentBasedConfig& config, AccessProvider& access, platform::http::HttpClient& http,
              std::size_t answerBodyLimit = platform::http::kAnswerBodyLimit);

  // The configuration's origin, "/" and the API version.
  const std::string& baseUrl() const { return baseUrl_; }
  // The configuration's origin alone.
  const std::string& unversionedBaseUrl() const { return unversionedBaseUrl_; }
  platform::http::HttpClient& http() const { return http_; }

  // Sends `request` as it is, with the core's bound on the answer body: an answer over it fails
  // with ApiError::answerTooLarge (a requestFailed). For a request the senders below do not build.
  platform::http::HttpResponse transfer(platform::http::HttpRequest request) const;

  // A request for `url` with the API's headers. With a token, that token authorises it; without,
  // the signed-in user's token (renewed when it expires within 300 seconds), and UserError
  // noActiveUser when nobody is signed in. Throws ApiError::invalidUrl for a text that is not a URL.
  platform::http::HttpRequest makeRequest(std::string_view url, HttpMethod method, bool multipart,
                                          const std::optional<std::string>& token) const;

  // A request without a body; the response body on a status up to 299. Every sender fails with
  // ApiError::answerTooLarge (a requestFailed) when the answer is over the core's bound.
  std::string send(std::string_view url, HttpMethod method,
                   const std::optional<std::string>& token = std::nullopt) const;

  // A request authorised by the signed-in user that the service answers with 401 (its token was
  // revoked or replaced on the service's side) is sent once more, body and all, with a renewed
  // token. When that one is refused too, or the renewal fails, the sender fails with
  // AccessRejectedError. A request with a given token is never renewed: its 401 is a requestFailed.

  // A request with `body` written as JSON, authorised by the signed-in user.
  template <JsonBody Body>
  std::string sendJson(std::string_view url, HttpMethod method, const Body& body) const {
    auto request = makeRequest(url, method, false, std::nullopt);
    const std::string json = nlohmann::json(body).dump();
    request.body = {json};
    return perform(request, Authorisation::signedInUser);
  }

  // A request with `body` written as multipart/form-data, authorised by the signed-in user. The
  // body's bytes are sent from where the body value holds them: a file is read from disk while it
  // is sent, never held in memory.
  template <MultipartBody Body>
  std::string sendMultipart(std::string_view url, HttpMethod method, const Body& body) const {
    auto request = makeRequest(url, method, true, std::nullopt);
    const MultipartFormData form = encodeMultipart(body.multipartFields(), multipartBoundary);
    useMultipartBody(request, form);
    return perform(request, Authorisation::signedInUser);
  }

 private:
  enum class Authorisation { givenToken, signedInUser };

  static void useMultipartBody(platform::http::HttpRequest& request, const MultipartFormData& form);
  // Sends, logs the answer, sends once more with a renewed token when the signed-in user's was
  // refused, and tests the status; the shared tail of the three senders. The body must be
  // sendable twice: its bytes and its file stay in place until the call ends.
  std::string perform(platform::http::HttpRequest& request, Authorisation authorisation) const;
  // Sends and logs the answer.
  platform::http::HttpResponse answerOf(const platform::http::HttpRequest& request) const;
  // The answer to `request` sent again with the token that replaces the refused one.
  platform::http::HttpResponse answerWithRenewedToken(platform::http::HttpRequest& request) const;

  AccessProvider& access_;
  platform::http::HttpClient& http_;
  std::string baseUrl_;
  std::string unversionedBaseUrl_;
  std::size_t answerBodyLimit_;
};

}  // namespace tessary::Api
