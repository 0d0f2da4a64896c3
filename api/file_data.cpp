#include "api/file_data.h"

namespace tessary::Api::Assets::Models {

platform::http::BodyChunk FileData::bodyChunk() const {
  if (file_) return file_.get();
  return std::string_view(bytes_);
}

std::string FileData::bytes() const { return platform::http::bodyBytes({bodyChunk()}); }

}  // namespace tessary::Api::Assets::Models
