#include "api/multipart_encoder.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace tessary::Api {
namespace {

constexpr const char* kLineBreak = "\r\n";

// How much of a file one step of the boundary search reads.
constexpr std::size_t kSearchBytes = 1024 * 1024;

platform::http::BodyChunk contentOf(const MultipartField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field.value)) return *text;
  return std::get<FormDataPart>(field.value).body;
}

// Reads the source through, keeping the end of each read so that a text split between two reads
// is found as well.
bool sourceHolds(const platform::http::BodySource& source, std::string_view text) {
  const std::size_t keep = text.size() - 1;
  std::string buffer(keep + kSearchBytes, '\0');
  std::size_t kept = 0;
  for (std::uint64_t offset = 0; offset < source.size();) {
    const std::size_t count = source.read(offset, buffer.data() + kept, kSearchBytes);
    if (count == 0) throw std::runtime_error("A multipart content ended before its announced size");
    offset += count;
    const std::string_view seen(buffer.data(), kept + count);
    if (seen.find(text) != std::string_view::npos) return true;
    kept = std::min(keep, seen.size());
    std::memmove(buffer.data(), seen.data() + seen.size() - kept, kept);
  }
  return false;
}

bool holds(const platform::http::BodyChunk& content, std::string_view text) {
  if (const auto* bytes = std::get_if<std::string_view>(&content)) return bytes->find(text) != std::string_view::npos;
  return sourceHolds(*std::get<const platform::http::BodySource*>(content), text);
}

std::string partHeaders(const MultipartField& field) {
  std::string headers;
  if (const auto* part = std::get_if<FormDataPart>(&field.value)) {
    for (const auto& header : part->headers) headers += header.name + ": " + header.value + kLineBreak;
  } else {
    headers += "Content-Disposition: form-data; name=\"" + field.name + "\"" + kLineBreak;
  }
  return headers;
}

// A delimiter is "--" and the boundary at the start of a line; a part that holds the text anywhere,
// in its content or its headers (a file's name), is refused, which is stricter than needed and
// simple to get right.
bool collides(const std::vector<MultipartField>& fields, const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  return std::any_of(fields.begin(), fields.end(), [&delimiter](const MultipartField& field) {
    return partHeaders(field).find(delimiter) != std::string::npos || holds(contentOf(field), delimiter);
  });
}

}  // namespace

std::string MultipartFormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::vector<platform::http::BodyChunk> MultipartFormData::chunks() const {
  std::vector<platform::http::BodyChunk> chunks;
  chunks.reserve(segments_.size());
  for (const auto& segment : segments_) {
    if (const auto* framing = std::get_if<std::string>(&segment))
      chunks.emplace_back(std::string_view(*framing));
    else
      chunks.push_back(std::get<platform::http::BodyChunk>(segment));
  }
  return chunks;
}

std::string MultipartFormData::bytes() const { return platform::http::bodyBytes(chunks()); }

std::string makeRandomBoundary() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string boundary = "Boundary-";
  for (int i = 0; i < 24; ++i) boundary.push_back(kAlphabet[pick(source)]);
  return boundary;
}

MultipartFormData encodeMultipart(const std::vector<MultipartField>& fields, const std::string& boundary,
                                  const std::function<std::string()>& freshBoundary) {
  MultipartFormData form;
  form.boundary_ = boundary;
  while (collides(fields, form.boundary_)) form.boundary_ = freshBoundary();

  const std::string delimiter = "--" + form.boundary_;
  std::string framing;
  for (const auto& field : fields) {
    framing += delimiter + kLineBreak + partHeaders(field) + kLineBreak;
    form.segments_.emplace_back(std::in_place_index<0>, std::move(framing));
    form.segments_.emplace_back(std::in_place_index<1>, contentOf(field));
    framing = kLineBreak;
  }
  framing += delimiter + "--" + kLineBreak;
  form.segments_.emplace_back(std::in_place_index<0>, std::move(framing));
  return form;
}

}  // namespace tessary::Api
