#include "api/multipart_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "api/api_error.h"
#include "api/base64.h"
#include "api/json_fields.h"
#include "foundation/mime_types.h"

namespace tessary::Api::Assets::Models {
namespace {

[[noreturn]] void throwReadError(const std::filesystem::path& file, int error) {
  throw std::filesystem::filesystem_error("Could not read the file", file,
                                          std::error_code(error, std::generic_category()));
}

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throwReadError(file, errno);
  }
  ~ReadOnlyFile() { ::close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads at most `limit` + 1 bytes: one more than allowed is enough to know the file is too large.
std::string readAtMost(const std::filesystem::path& file, std::int64_t limit, std::uintmax_t expectedSize) {
  const ReadOnlyFile input(file);
  const auto cap = static_cast<std::size_t>(limit) + 1;
  std::string data;
  data.reserve(std::min<std::uintmax_t>(expectedSize, cap));
  char buffer[1 << 16];
  while (data.size() < cap) {
    const ssize_t count = ::read(input.fd(), buffer, std::min(sizeof buffer, cap - data.size()));
    if (count < 0) {
      if (errno == EINTR) continue;
      throwReadError(file, errno);
    }
    if (count == 0) break;
    data.append(buffer, static_cast<std::size_t>(count));
  }
  return data;
}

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
  std::error_code sizeError;
  const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
  // An unknown size skips this test; the count of bytes read below still holds the limit.
  if (!sizeError && size > static_cast<std::uintmax_t>(sizeLimit)) throw ApiError::fileIsTooLarge();

  MultipartFile part;
  part.data = readAtMost(file, sizeLimit, sizeError ? 0 : size);
  part.contentType = mimeTypeForFile(file);
  part.filename = file.filename().string();
  if (part.data.size() > static_cast<std::size_t>(sizeLimit)) throw ApiError::fileIsTooLarge();
  return part;
}

FormDataPart MultipartFile::formDataPart() const {
  return FormDataPart{
      {{"Content-Type", contentType},
       {"Content-Disposition", "form-data; name=\"file\"; filename=\"" + escapeQuotedName(filename) + "\""}},
      data};
}

void to_json(nlohmann::json& json, const MultipartFile& file) {
  json = nlohmann::json{{"data", encodeBase64(file.data)}, {"filename", file.filename}, {"contentType", file.contentType}};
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
