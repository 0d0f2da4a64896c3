#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace tessary::devservice {

// Which user a bearer token stands for. Tokens are seeded by tests and the command line today; an
// identity provider's token endpoint would grant the access tokens it hands out here as well.
// Not locked: its owner guards it.
class TokenTable {
 public:
  void grant(const std::string& token, const std::string& userId);
  std::optional<std::string> userFor(const std::string& token) const;

 private:
  std::unordered_map<std::string, std::string> userIdByToken_;
};

}  // namespace tessary::devservice
