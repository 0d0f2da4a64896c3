// An upload's multipart body with hostile names and contents. The input is cut at NULs into a
// boundary to start with, the file's name, the "filepath" text (absent when empty) and the file's
// bytes. Properties: the body parses back into exactly the parts that were sent; no header line
// holds a CR or LF and the file name cannot close its quoted value; a delimiter line occurs only
// where the framing puts it, and the delimiter never inside a part (headers or content).
#include <string>
#include <string_view>
#include <vector>

#include "api/asset_requests.h"
#include "api/multipart_encoder.h"
#include "foundation/mime_types.h"
#include "fuzz/fuzz_check.h"

namespace fuzz = tessary::fuzz;
using tessary::Api::Assets::Models::CreateAssetRequest;

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// The characters RFC 2046 allows in a boundary, at most 70 of them; the client's own are letters,
// digits and "-", but any boundary it may be handed must give a sound body.
std::string boundaryFrom(std::string_view seed) {
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'()+_,-./:=?";
  std::string boundary;
  for (const char c : seed)
    if (kAllowed.find(c) != std::string_view::npos && boundary.size() < 70) boundary.push_back(c);
  return boundary.empty() ? "Boundary-seed" : boundary;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

struct ExpectedPart {
  std::vector<std::string> headerPrefixes;
  std::string_view content;
};

// Reads one part at `position` (its delimiter line, headers, blank line, content and line break),
// checks it and moves `position` past it; the header lines are returned.
std::vector<std::string> readPart(std::string_view body, std::size_t& position, std::string_view delimiter,
                                  const ExpectedPart& expected) {
  FUZZ_CHECK(body.substr(position).starts_with(std::string(delimiter) + std::string(kLineBreak)));
  position += delimiter.size() + kLineBreak.size();
  const auto headersEnd = body.find("\r\n\r\n", position);
  FUZZ_CHECK(headersEnd != std::string_view::npos);
  std::vector<std::string> lines;
  for (std::size_t start = position; start < headersEnd + kLineBreak.size();) {
    const auto end = body.find(kLineBreak, start);
    lines.emplace_back(body.substr(start, end - start));
    start = end + kLineBreak.size();
  }
  FUZZ_CHECK(lines.size() == expected.headerPrefixes.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(lines[i].find(delimiter) == std::string::npos);
    FUZZ_CHECK(lines[i].starts_with(expected.headerPrefixes[i]));
  }
  position = headersEnd + 2 * kLineBreak.size();
  FUZZ_CHECK(body.substr(position, expected.content.size()) == expected.content);
  position += expected.content.size();
  FUZZ_CHECK(body.substr(position, kLineBreak.size()) == kLineBreak);
  position += kLineBreak.size();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto pieces = fuzz::splitAtNul(fuzz::asText(data, size), 4);
  CreateAssetRequest request;
  request.file.filename = pieces[1];
  request.file.contentType = tessary::mimeTypeForFile(pieces[1]);
  request.file.data = pieces[3];
  if (!pieces[2].empty()) request.filepath = pieces[2];

  int fresh = 0;
  const auto fields = request.multipartFields();
  const auto form = tessary::Api::encodeMultipart(fields, boundaryFrom(pieces[0]),
                                                  [&fresh] { return "Boundary-" + std::to_string(fresh++); });
  const std::string body = form.bytes();
  const std::string delimiter = "--" + form.boundary();

  FUZZ_CHECK(form.contentType() == "multipart/form-data; boundary=" + form.boundary());
  // A reader finds a delimiter at the body's start or after a line break: one before each part
  // and the closing one, none inside a content.
  FUZZ_CHECK(body.starts_with(delimiter));
  FUZZ_CHECK(occurrences(body, "\r\n" + delimiter) == fields.size());
  FUZZ_CHECK(pieces[3].find(delimiter) == std::string::npos);
  FUZZ_CHECK(pieces[2].find(delimiter) == std::string::npos);

  std::size_t position = 0;
  const auto fileHeaders =
      readPart(body, position, delimiter,
               {{"Content-Type: ", "Content-Disposition: form-data; name=\"file\"; filename=\""}, pieces[3]});
  FUZZ_CHECK(fileHeaders[0] == "Content-Type: " + request.file.contentType);
  // The quoted file name ends at the line's last character: nothing in the name closes it early.
  const std::string& disposition = fileHeaders[1];
  const auto nameStart = disposition.find("filename=\"") + std::string_view("filename=\"").size();
  FUZZ_CHECK(disposition.back() == '"' && disposition.size() > nameStart);
  const std::string quoted = disposition.substr(nameStart, disposition.size() - nameStart - 1);
  FUZZ_CHECK(quoted.find('"') == std::string::npos);
  FUZZ_CHECK(quoted.size() >= request.file.filename.size());
  if (request.filepath) {
    const auto lines = readPart(body, position, delimiter,
                                {{"Content-Disposition: form-data; name=\"filepath\""}, *request.filepath});
    FUZZ_CHECK(lines[0] == "Content-Disposition: form-data; name=\"filepath\"");
  }
  FUZZ_CHECK(body.substr(position) == delimiter + "--\r\n");
  return 0;
}
