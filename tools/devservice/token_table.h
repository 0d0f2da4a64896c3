#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace tessary::devservice {

// Which user a bearer token stands for: tokens seeded by tests and the command line, and the access
// tokens the identity provider's token endpoint hands out. Not locked: its owner guards it.
class TokenTable {
 public:
  void grant(const std::string& token, const std::string& userId);
  std::optional<std::string> userFor(const std::string& token) const;
  // The token stops standing for anybody; false when it stood for nobody.
  bool revoke(const std::string& token);
  // Every token and the user it stands for.
  const std::unordered_map<std::string, std::string>& entries() const { return userIdByToken_; }

 private:
  std::unordered_map<std::string, std::string> userIdByToken_;
};

}  // namespace tessary::devservice
