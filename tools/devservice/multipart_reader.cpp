#include "tools/devservice/multipart_reader.h"

#include <strings.h>

#include <fstream>
#include <regex>
#include <vector>

namespace tessary::devservice {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The longest header line of a part, as the server bounds a request's header lines.
constexpr std::size_t kLongestHeaderLine = 8192;
// How much of a stored body is read at a time.
constexpr std::size_t kReadPiece = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> multipartBoundary(const std::string& contentType) {
  const auto at = contentType.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string boundary = contentType.substr(at + 9);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty()) return std::nullopt;
  return boundary;
}

MultipartReader::MultipartReader(const std::string& boundary,
                                 std::function<std::filesystem::path()> freshFile)
    : openingDelimiter_("--" + boundary + "\r\n"),
      delimiter_("\r\n--" + boundary),
      freshFile_(std::move(freshFile)) {}

MultipartReader::~MultipartReader() = default;

bool MultipartReader::take(std::string_view piece) {
  if (stage_ == Stage::failed) return false;
  // Whatever follows the closing boundary is an epilogue, of no meaning.
  if (stage_ == Stage::done) return true;
  pending_.append(piece);
  // Each step takes what it can and says whether the next may go on.
  bool goOn = true;
  while (goOn && !pending_.empty() && stage_ != Stage::done && stage_ != Stage::failed) {
    switch (stage_) {
      case Stage::preamble: goOn = readPreamble(); break;
      case Stage::headers: goOn = readHeaders(); break;
      case Stage::content: goOn = readContent(); break;
      case Stage::afterBoundary: goOn = readAfterBoundary(); break;
      case Stage::done:
      case Stage::failed: break;
    }
  }
  if (stage_ == Stage::done) pending_.clear();
  return stage_ != Stage::failed;
}

bool MultipartReader::readPreamble() {
  // Text before the first boundary is a preamble, of no meaning; the last bytes may be the
  // boundary's start.
  const auto at = pending_.find(openingDelimiter_);
  if (at == std::string::npos) {
    if (pending_.size() > openingDelimiter_.size()) pending_.erase(0, pending_.size() - openingDelimiter_.size());
    return false;
  }
  pending_.erase(0, at + openingDelimiter_.size());
  part_ = {};
  stage_ = Stage::headers;
  return true;
}

bool MultipartReader::readHeaders() {
  static const std::regex kDisposition(
      R"~(^Content-Disposition:\s*form-data;\s*name="(.*?)"(?:;\s*filename="(.*?)")?(?:;\s*filename\*=\S+)?\s*$)~",
      std::regex_constants::icase);
  static constexpr std::string_view kContentType = "content-type:";
  while (true) {
    const auto end = pending_.find(kLineEnd);
    if (end == std::string::npos) {
      if (pending_.size() > kLongestHeaderLine) stage_ = Stage::failed;
      return false;
    }
    if (end > kLongestHeaderLine) {
      stage_ = Stage::failed;
      return false;
    }
    if (end == 0) {
      pending_.erase(0, kLineEnd.size());
      return beginContent();
    }
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + kLineEnd.size());
    std::smatch match;
    if (line.size() >= kContentType.size() &&
        strncasecmp(line.c_str(), kContentType.data(), kContentType.size()) == 0) {
      part_.contentType = trimmed(std::string_view(line).substr(kContentType.size()));
    } else if (std::regex_match(line, match, kDisposition)) {
      part_.name = match[1];
      part_.filename = match[2];
    }
  }
}

bool MultipartReader::beginContent() {
  if (!part_.filename.empty()) {
    try {
      partFile_ = std::make_unique<StoredFileWriter>(freshFile_());
    } catch (const std::exception&) {
      stage_ = Stage::failed;
      return false;
    }
  }
  stage_ = Stage::content;
  return true;
}

bool MultipartReader::readContent() {
  // The part's content ends where the delimiter begins; until it is seen, the last bytes are held
  // back, since they may be the delimiter's start.
  if (pending_.size() < delimiter_.size()) return false;
  const auto at = pending_.find(delimiter_);
  if (at == std::string::npos) {
    const std::size_t sure = pending_.size() - delimiter_.size();
    if (!appendContent(std::string_view(pending_).substr(0, sure))) return false;
    pending_.erase(0, sure);
    return false;
  }
  if (!appendContent(std::string_view(pending_).substr(0, at)) || !endPart()) return false;
  pending_.erase(0, at + delimiter_.size());
  stage_ = Stage::afterBoundary;
  return true;
}

bool MultipartReader::appendContent(std::string_view bytes) {
  part_.size += bytes.size();
  if (!partFile_) {
    part_.text.append(bytes);
    return true;
  }
  if (partFile_->append(bytes)) return true;
  stage_ = Stage::failed;
  return false;
}

bool MultipartReader::endPart() {
  if (partFile_) {
    try {
      part_.file = partFile_->finish();
    } catch (const std::exception&) {
      stage_ = Stage::failed;
      return false;
    }
    partFile_.reset();
  }
  std::string name = part_.name;
  parts_.emplace(std::move(name), std::move(part_));
  part_ = {};
  return true;
}

bool MultipartReader::readAfterBoundary() {
  // A line end opens the next part; "--" and a line end close the body.
  if (pending_.size() < kLineEnd.size()) return false;
  if (pending_.starts_with(kLineEnd)) {
    pending_.erase(0, kLineEnd.size());
    stage_ = Stage::headers;
    return true;
  }
  if (pending_.size() < 4) return false;
  if (pending_.starts_with("--\r\n")) {
    stage_ = Stage::done;
    return true;
  }
  stage_ = Stage::failed;
  return false;
}

std::optional<ReceivedParts> MultipartReader::finish() {
  if (stage_ != Stage::done) return std::nullopt;
  return std::move(parts_);
}

std::optional<ReceivedParts> readMultipartFile(const std::filesystem::path& body,
                                               const std::string& boundary,
                                               std::function<std::filesystem::path()> freshFile) {
  std::ifstream in(body, std::ios::binary);
  if (!in) return std::nullopt;
  MultipartReader reader(boundary, std::move(freshFile));
  std::vector<char> piece(kReadPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    if (!reader.take({piece.data(), got})) return std::nullopt;
  }
  return reader.finish();
}

}  // namespace tessary::devservice
