#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/http/http_request.h"

namespace tessary::Api {

// A part that a field value writes itself, such as an upload's file: its headers, in order, and its
// body. The body is a view of bytes the value owns, or a source (an open file) it owns.
struct FormDataPart {
  std::vector<platform::http::HttpHeader> headers;
  platform::http::BodyChunk body;
};

// One present field of a multipart body: a plain text field, or a value that supplies its own part
// (which names itself in its "Content-Disposition"). Views of the body value's own bytes.
struct MultipartField {
  std::string name;
  std::variant<std::string_view, FormDataPart> value;
};

// A multipart/form-data body as chunks to send back to back: the framing is owned here, and so are
// the bytes of small files (up to 1 MiB), read once; other contents are views of the body value or
// its file, so a large upload's bytes are never held in memory.
class MultipartFormData {
 public:
  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=" and the boundary.
  std::string contentType() const;
  // Views of this body (and of the fields' values); valid while both live unchanged.
  std::vector<platform::http::BodyChunk> chunks() const;
  // The whole body in one buffer, a file read whole: for tests.
  std::string bytes() const;

 private:
  friend MultipartFormData encodeMultipart(const std::vector<MultipartField>&, const std::string&,
                                           const std::function<std::string()>&);

  std::string boundary_;
  // Framing text owned here, or a field's content.
  std::vector<std::variant<std::string, platform::http::BodyChunk>> segments_;
  // The bytes of the small files, which the segments view.
  std::vector<std::unique_ptr<char[]>> contents_;
};

// A fresh random boundary, "Boundary-" and 24 letters and digits.
std::string makeRandomBoundary();

// The fields as multipart/form-data (RFC 7578), one part per field in order. When a field's
// content or headers hold "--" and the boundary, so that the body would break at it, `freshBoundary`
// gives another until none does. The boundary is settled before anything is sent: a file of up to
// 1 MiB is read once, here, and sent from those bytes; a larger one is read through here to look for
// the boundary and once more while the body is sent. Throws what the file's reads throw.
MultipartFormData encodeMultipart(const std::vector<MultipartField>& fields, const std::string& boundary,
                                  const std::function<std::string()>& freshBoundary = makeRandomBoundary);

}  // namespace tessary::Api
