#include "api/multipart_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

namespace tessary::Api {
namespace {

constexpr const char* kLineBreak = "\r\n";

// How much of a file one step of the boundary search reads; a file no larger is read whole into
// memory once.
constexpr std::size_t kSearchBytes = 1024 * 1024;

constexpr const char* kEndedEarly = "A multipart content ended before its announced size";

platform::http::BodyChunk contentOf(const MultipartField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field.value)) return *text;
  return std::get<FormDataPart>(field.value).body;
}

// A buffer of `size` bytes left unfilled: every byte used is read into it first.
std::unique_ptr<char[]> uninitializedBuffer(std::size_t size) { return std::unique_ptr<char[]>(new char[size]); }

// Reads the whole of a source no larger than kSearchBytes into `buffer`.
std::string_view readWhole(const platform::http::BodySource& source, std::unique_ptr<char[]>& buffer) {
  const auto size = static_cast<std::size_t>(source.size());
  buffer = uninitializedBuffer(size);
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t count = source.read(offset, buffer.get() + offset, size - offset);
    if (count == 0) throw std::runtime_error(kEndedEarly);
    offset += count;
  }
  return {buffer.get(), size};
}

// Reads the source through, keeping the end of each read so that a text split between two reads
// is found as well.
bool sourceHolds(const platform::http::BodySource& source, std::string_view text) {
  const std::size_t keep = text.size() - 1;
  const auto buffer = uninitializedBuffer(keep + kSearchBytes);
  std::size_t kept = 0;
  for (std::uint64_t offset = 0; offset < source.size();) {
    const std::size_t count = source.read(offset, buffer.get() + kept, kSearchBytes);
    if (count == 0) throw std::runtime_error(kEndedEarly);
    offset += count;
    const std::string_view seen(buffer.get(), kept + count);
    if (seen.find(text) != std::string_view::npos) return true;
    kept = std::min(keep, seen.size());
    std::memmove(buffer.get(), seen.data() + seen.size() - kept, kept);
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
bool collides(const std::vector<std::string>& headers, const std::vector<platform::http::BodyChunk>& contents,
              const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].find(delimiter) != std::string::npos || holds(contents[i], delimiter)) return true;
  }
  return false;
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
  std::vector<std::string> headers;
  std::vector<platform::http::BodyChunk> contents;
  for (const auto& field : fields) {
    headers.push_back(partHeaders(field));
    auto content = contentOf(field);
    // A small file is read once, here: the boundary search and the transfer both use these bytes.
    // A larger one streams, so memory does not grow with its size.
    if (const auto* source = std::get_if<const platform::http::BodySource*>(&content);
        source && (*source)->size() <= kSearchBytes) {
      content = readWhole(**source, form.contents_.emplace_back());
    }
    contents.push_back(content);
  }
  form.boundary_ = boundary;
  while (collides(headers, contents, form.boundary_)) form.boundary_ = freshBoundary();

  const std::string delimiter = "--" + form.boundary_;
  std::string framing;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    framing += delimiter + kLineBreak + headers[i] + kLineBreak;
    form.segments_.emplace_back(std::in_place_index<0>, std::move(framing));
    form.segments_.emplace_back(std::in_place_index<1>, contents[i]);
    framing = kLineBreak;
  }
  framing += delimiter + "--" + kLineBreak;
  form.segments_.emplace_back(std::in_place_index<0>, std::move(framing));
  return form;
}

}  // namespace tessary::Api
