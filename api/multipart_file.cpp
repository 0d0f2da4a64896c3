#include "api/multipart_file.h"

#include "api/api_error.h"
#include "api/base64.h"
#include "api/json_fields.h"
#include "foundation/mime_types.h"

namespace tessary::Api::Assets::Models {
namespace {

std::string escapeQuotedName(const std::string& name) {
  std::string escaped;
  escaped.reserve(name.size());
  for (const char c : name) {
    if (c == '"')
      escaped += "%22";
    else if (c == '\r')
      escaped += "%0D";
    else if (c == '\n')
      escaped += "%0A";
    else
      escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

MultipartFile MultipartFile::fromFile(const std::filesystem::path& file, std::int64_t sizeLimit) {
  // Only a regular file is opened, so its size is always known here, before any byte is sent.
  auto opened = std::make_shared<const platform::http::FileBody>(file);
  if (opened->size() > static_cast<std::uint64_t>(sizeLimit)) throw ApiError::fileIsTooLarge();

  MultipartFile part;
  part.data = FileData(std::move(opened));
  part.contentType = mimeTypeForFile(file);
  part.filename = file.filename().string();
  return part;
}

FormDataPart MultipartFile::formDataPart() const {
  return FormDataPart{
      {{"Content-Type", contentType},
       {"Content-Disposition", "form-data; name=\"file\"; filename=\"" + escapeQuotedName(filename) + "\""}},
      data.bodyChunk()};
}

void to_json(nlohmann::json& json, const MultipartFile& file) {
  json = nlohmann::json{{"data", encodeBase64(file.data.bytes())}, {"filename", file.filename}, {"contentType", file.contentType}};
}

void from_json(const nlohmann::json& json, MultipartFile& file) {
  const auto data = decodeBase64(Json::required<std::string>(json, "data"));
  if (!data)
    throw nlohmann::json::type_error::create(302, "\"data\" must be base64 text", &json.at("data"));
  file.data = *data;
  file.filename = Json::required<std::string>(json, "filename");
  file.contentType = Json::required<std::string>(json, "contentType");
}

}  // namespace tessary::Api::Assets::Models
