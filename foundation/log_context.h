#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessary {

// A value attached to a log message: text, a Boolean, an integer, bytes, a URL or a dictionary of
// these. It has a one-line description for the log and keyed text fields for crash reports.
class LogContext {
 public:
  struct Data {
    std::vector<std::uint8_t> bytes;
  };
  struct Url {
    std::string text;  // the URL's full text; only its path is logged
  };
  // Entries keep the order they were given in.
  using Dictionary = std::vector<std::pair<std::string, LogContext>>;
  // Fields sent with crash reports; every value is text.
  using Fields = std::vector<std::pair<std::string, std::string>>;

  LogContext(std::string text) : value_(std::move(text)) {}
  LogContext(const char* text) : value_(std::string(text)) {}
  LogContext(std::string_view text) : value_(std::string(text)) {}
  LogContext(bool value) : value_(value) {}
  template <typename Integer,
            typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>>>
  LogContext(Integer value) : value_(static_cast<std::int64_t>(value)) {}
  LogContext(Data data) : value_(std::move(data)) {}
  LogContext(Url url) : value_(std::move(url)) {}
  LogContext(Dictionary dictionary) : value_(std::move(dictionary)) {}
  LogContext(std::initializer_list<std::pair<std::string, LogContext>> entries)
      : value_(Dictionary(entries)) {}

  static LogContext url(std::string text) { return LogContext(Url{std::move(text)}); }
  static LogContext data(std::vector<std::uint8_t> bytes) { return LogContext(Data{std::move(bytes)}); }

  std::string contextDescription() const;
  Fields contextFields() const;

  // The same context with every text in it (texts, data, a URL's path, keys) cut as a log line
  // carries it (log_value_cut.h): what a channel keeps of a context of any size.
  LogContext cutForLog() const;

 private:
  // A URL reduced to the path a line shows of it.
  struct UrlPath {
    std::string path;
  };
  explicit LogContext(UrlPath path) : value_(std::move(path)) {}

  std::variant<std::string, bool, std::int64_t, Data, Url, Dictionary, UrlPath> value_;
};

// The path of a URL's text, percent-decoded: "https://host/a%20b?q" gives "/a b".
std::string urlPath(std::string_view urlText);

}  // namespace tessary
