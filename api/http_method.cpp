#include "api/http_method.h"

namespace tessary::Api {

const char* methodText(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "GET";
    case HttpMethod::post:
      return "POST";
    case HttpMethod::put:
      return "PUT";
    case HttpMethod::delete_:
      return "DELETE";
  }
  return "GET";
}

const char* methodLogText(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "get";
    case HttpMethod::post:
      return "post";
    case HttpMethod::put:
      return "put";
    case HttpMethod::delete_:
      return "delete";
  }
  return "get";
}

}  // namespace tessary::Api
