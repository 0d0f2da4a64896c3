#include "tools/devservice/token_table.h"

namespace tessary::devservice {

void TokenTable::grant(const std::string& token, const std::string& userId) {
  userIdByToken_[token] = userId;
}

bool TokenTable::revoke(const std::string& token) {
  return userIdByToken_.erase(token) > 0;
}

std::optional<std::string> TokenTable::userFor(const std::string& token) const {
  const auto found = userIdByToken_.find(token);
  if (found == userIdByToken_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tessary::devservice
