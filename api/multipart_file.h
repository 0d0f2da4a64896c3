#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "api/file_data.h"
#include "api/multipart_encoder.h"

namespace tessary::Api::Assets::Models {

// The file of an upload: its bytes, its name and its MIME type.
struct MultipartFile {
  FileData data;
  // The last component of the file's path.
  std::string filename;
  std::string contentType;

  // The largest file an upload takes, in bytes.
  static constexpr std::int64_t maxFileSize = 500000000;

  // Opens the regular file at `file` for an upload without reading it: its bytes are read while the
  // request is sent. Throws ApiError::fileIsTooLarge when it is larger than `sizeLimit`, and a
  // std::filesystem::filesystem_error when it cannot be opened or is no regular file (a folder, a
  // FIFO, a device), without waiting for a FIFO's writer. The size taken here is the one sent: a
  // file that changes while it is sent fails the upload (platform::http::FileChangedError), so it
  // can never grow past the limit. Callers use the default limit; tests pass a small one.
  static MultipartFile fromFile(const std::filesystem::path& file, std::int64_t sizeLimit = maxFileSize);

  // The part an upload sends: "Content-Type" with the type, then "Content-Disposition" with
  // form-data; name="file"; filename="..." where '"', CR and LF in the name are written as %22, %0D
  // and %0A so the name cannot end the header. The body is `data`, valid while this part lives.
  FormDataPart formDataPart() const;

  bool operator==(const MultipartFile&) const = default;
};

// Written as JSON with the keys "data" (base64), "filename" and "contentType".
void to_json(nlohmann::json& json, const MultipartFile& file);
void from_json(const nlohmann::json& json, MultipartFile& file);

}  // namespace tessary::Api::Assets::Models
