#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// An absolute URL that libcurl's parser accepts: a scheme libcurl knows, a host, and no blanks or
// other characters that would need escaping. (Only libcurl's URL parser, which does no I/O.)
class Url {
 public:
  // No value when `text` is not such a URL.
  static std::optional<Url> parse(std::string_view text);

  // The text the URL was parsed from.
  const std::string& text() const { return text_; }
  // In lower case, e.g. "https".
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The port in decimal, the scheme's default when the text names none (e.g. "443" for https).
  const std::string& port() const { return port_; }

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  Url(std::string text, std::string scheme, std::string host, std::string port)
      : text_(std::move(text)), scheme_(std::move(scheme)), host_(std::move(host)), port_(std::move(port)) {}

  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string port_;
};

}  // namespace tessary
