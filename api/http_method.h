#pragma once

namespace tessary::Api {

// The request methods of the API. `delete` is a C++ keyword, hence the trailing underscore.
enum class HttpMethod { get = 0, post = 1, put = 2, delete_ = 3 };

// "GET", "POST", "PUT", "DELETE".
const char* methodText(HttpMethod method);
// The same in lower case, as the request log line writes it.
const char* methodLogText(HttpMethod method);

}  // namespace tessary::Api
