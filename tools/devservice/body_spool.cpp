#include "tools/devservice/body_spool.h"

#include <string>
#include <vector>

namespace tessary::devservice {
namespace {

// The server splits a multipart body into its parts whenever the request it reads says
// "Content-Type: multipart/form-data", and offers no way to take the plain bytes instead. While
// the body is read, the request it reads (the one the handler was given) says nothing of the kind.
class ContentTypeHidden {
 public:
  explicit ContentTypeHidden(const httplib::Request& request)
      // The server owns the request and hands it on as const only to the handler.
      : headers_(const_cast<httplib::Headers&>(request.headers)) {
    const auto [first, last] = headers_.equal_range("Content-Type");
    for (auto header = first; header != last; ++header) values_.push_back(header->second);
    headers_.erase(first, last);
  }
  ~ContentTypeHidden() {
    for (auto& value : values_) headers_.emplace("Content-Type", std::move(value));
  }
  ContentTypeHidden(const ContentTypeHidden&) = delete;
  ContentTypeHidden& operator=(const ContentTypeHidden&) = delete;

 private:
  httplib::Headers& headers_;
  std::vector<std::string> values_;
};

}  // namespace

bool spoolBody(const httplib::Request& request, const httplib::ContentReader& reader,
               StoredFileWriter& into) {
  const ContentTypeHidden hidden(request);
  return reader([&](const char* data, std::size_t length) { return into.append({data, length}); });
}

}  // namespace tessary::devservice
