#include "foundation/log_context.h"

#include "foundation/log_value_cut.h"

namespace tessary {

namespace {

constexpr const char* kUnrepresentableData = "<unrepresentable data>";

bool isValidUtf8(const std::vector<std::uint8_t>& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    std::size_t length;
    std::uint32_t codePoint;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kMinimum[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string dataText(const LogContext::Data& data) {
  if (!isValidUtf8(data.bytes)) return kUnrepresentableData;
  return std::string(data.bytes.begin(), data.bytes.end());
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates (clang 14).
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

namespace {

// The raw path of a URL's text: after the scheme and the authority, before the query or fragment.
std::string_view rawUrlPath(std::string_view urlText) {
  std::string_view rest = urlText;
  const auto schemeEnd = rest.find(':');
  const auto firstDelimiter = rest.find_first_of("/?#");
  if (schemeEnd != std::string_view::npos && schemeEnd < firstDelimiter) {
    rest.remove_prefix(schemeEnd + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto authorityEnd = rest.find_first_of("/?#");
    rest.remove_prefix(authorityEnd == std::string_view::npos ? rest.size() : authorityEnd);
  }
  return rest.substr(0, rest.find_first_of("?#"));
}

std::string percentDecoded(std::string_view rest) {
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int high = hexValue(rest[i + 1]);
      const int low = hexValue(rest[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(rest[i]);
  }
  return path;
}

}  // namespace

std::string urlPath(std::string_view urlText) { return percentDecoded(rawUrlPath(urlText)); }

std::string LogContext::contextDescription() const {
  return std::visit(
      Overloaded{
          [](const std::string& text) { return text; },
          [](bool value) { return std::string(value ? "true" : "false"); },
          [](std::int64_t value) { return std::to_string(value); },
          [](const Data& data) { return dataText(data); },
          [](const Url& url) { return urlPath(url.text); },
          [](const UrlPath& url) { return url.path; },
          [](const Dictionary& dictionary) {
            std::string description;
            for (const auto& [key, value] : dictionary) {
              description += "(" + key + ") " + value.contextDescription() + " ";
            }
            return description;
          },
      },
      value_);
}

LogContext::Fields LogContext::contextFields() const {
  return std::visit(
      Overloaded{
          [](const std::string& text) { return Fields{{"Description", text}}; },
          [](bool value) { return Fields{{"Boolean", value ? "true" : "false"}}; },
          [](std::int64_t value) { return Fields{{"Value", std::to_string(value)}}; },
          [](const Data& data) { return Fields{{"Contents", dataText(data)}}; },
          [](const Url& url) { return Fields{{"Path", urlPath(url.text)}}; },
          [](const UrlPath& url) { return Fields{{"Path", url.path}}; },
          [](const Dictionary& dictionary) {
            Fields fields;
            fields.reserve(dictionary.size());
            for (const auto& [key, value] : dictionary) {
              fields.emplace_back(key, value.contextDescription());
            }
            return fields;
          },
      },
      value_);
}

LogContext LogContext::cutForLog() const {
  return std::visit(
      Overloaded{
          [](const std::string& text) { return LogContext(cutLogValue(text)); },
          [](bool value) { return LogContext(value); },
          [](std::int64_t value) { return LogContext(value); },
          [](const Data& data) {
            if (data.bytes.size() <= kLogValueLimit) return LogContext(data);
            // Bytes that are not text stay so: a cut must not make them readable as text.
            if (!isValidUtf8(data.bytes)) return LogContext(Data{{0xFF}});
            const std::string cut =
                cutLogValue(std::string_view(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size()));
            return LogContext(Data{{cut.begin(), cut.end()}});
          },
          [](const Url& url) {
            if (url.text.size() <= kLogValueLimit) return LogContext(url);
            // Only the start of the path is shown: at most three bytes of text per byte shown, and a
            // little more so that the cut still shows it was cut.
            const std::string_view path = rawUrlPath(url.text);
            return LogContext(UrlPath{cutLogValue(percentDecoded(path.substr(0, 3 * kLogValueLimit + 3)))});
          },
          [](const UrlPath& url) { return LogContext(UrlPath{cutLogValue(url.path)}); },
          [](const Dictionary& dictionary) {
            Dictionary cut;
            cut.reserve(dictionary.size());
            for (const auto& [key, value] : dictionary) cut.emplace_back(cutLogValue(key), value.cutForLog());
            return LogContext(std::move(cut));
          },
      },
      value_);
}

}  // namespace tessary
