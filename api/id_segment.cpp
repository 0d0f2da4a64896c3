#include "api/id_segment.h"

#include "api/api_error.h"
#include "platform/http/path_segment.h"

namespace tessary::Api {

std::string idSegment(std::string_view id) {
  if (id.empty()) throw ApiError::invalidUrl();
  return platform::http::percentEncodePathSegment(id);
}

}  // namespace tessary::Api
