#include "tools/devservice/program_options.h"

#include <charconv>

namespace tessary::devservice {
namespace {

bool parseListen(const std::string& text, ProgramOptions& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  int value = -1;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (host.empty() || failure != std::errc() || end != port.data() + port.size() || value < 0 ||
      value > 65535) {
    return false;
  }
  options.host = host;
  options.port = value;
  return true;
}

bool parseToken(const std::string& text, ProgramOptions& options) {
  // Tokens hold no ":"; a user id might.
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  options.tokens.emplace_back(text.substr(0, colon), text.substr(colon + 1));
  return true;
}

// Far beyond any real round trip, and short of what a timed wait can count.
constexpr std::chrono::milliseconds kLongestLatency = std::chrono::hours(1);

// A whole number of milliseconds, 0 to kLongestLatency.
bool parseLatency(const std::string& text, ProgramOptions& options) {
  std::chrono::milliseconds::rep value = -1;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > kLongestLatency.count()) {
    return false;
  }
  options.latency = std::chrono::milliseconds(value);
  return true;
}

}  // namespace

std::optional<ProgramOptions> parseProgramOptions(const std::vector<std::string>& arguments,
                                                  std::string& error) {
  ProgramOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--sign-in-page") {
      options.signInPage = true;
      continue;
    }
    if (name != "--listen" && name != "--token" && name != "--demo" &&
        name != "--latency-ms" && name != "--data-folder" && name != "--state") {
      error = "unknown argument " + name;
      return std::nullopt;
    }
    if (i + 1 == arguments.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    if (name == "--listen" && !parseListen(value, options)) {
      error = "--listen takes HOST:PORT, not " + value;
      return std::nullopt;
    }
    if (name == "--latency-ms" && !parseLatency(value, options)) {
      error = "--latency-ms takes a whole number of milliseconds from 0 to " +
              std::to_string(kLongestLatency.count()) + ", not " + value;
      return std::nullopt;
    }
    if (name == "--data-folder") {
      if (value.empty()) {
        error = "--data-folder takes a folder";
        return std::nullopt;
      }
      options.dataFolder = value;
      continue;
    }
    if (name == "--state") {
      if (value.empty()) {
        error = "--state takes a folder";
        return std::nullopt;
      }
      options.stateFolder = value;
      continue;
    }
    if (name == "--demo") {
      if (value.empty()) {
        error = "--demo takes a user id";
        return std::nullopt;
      }
      options.demoUserId = value;
      continue;
    }
    if (name == "--token" && !parseToken(value, options)) {
      error = "--token takes TOKEN:USERID, not " + value;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace tessary::devservice
