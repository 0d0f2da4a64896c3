#include "api/multipart_encoder.h"

#include <algorithm>
#include <random>

namespace tessary::Api {
namespace {

constexpr const char* kLineBreak = "\r\n";

std::string_view contentOf(const MultipartField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field.value)) return *text;
  return std::get<FormDataPart>(field.value).body;
}

// A delimiter is "--" and the boundary at the start of a line; content that holds the text
// anywhere is refused, which is stricter than needed and simple to get right.
bool collides(const std::vector<MultipartField>& fields, const std::string& boundary) {
  const std::string delimiter = "--" + boundary;
  return std::any_of(fields.begin(), fields.end(), [&delimiter](const MultipartField& field) {
    return contentOf(field).find(delimiter) != std::string_view::npos;
  });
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

}  // namespace

std::string MultipartFormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::vector<std::string_view> MultipartFormData::chunks() const {
  std::vector<std::string_view> chunks;
  chunks.reserve(segments_.size());
  for (const auto& segment : segments_)
    chunks.push_back(std::visit([](const auto& text) { return std::string_view(text); }, segment));
  return chunks;
}

std::string MultipartFormData::bytes() const {
  std::string body;
  for (const auto chunk : chunks()) body.append(chunk);
  return body;
}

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
