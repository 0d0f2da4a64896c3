#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessary::platform::secret_store::test {

// One item of the Secret Service as a test sees it through libsecret itself.
struct KeyringItem {
  std::map<std::string, std::string> attributes;
  std::string label;
  std::string secret;
  bool inDefaultCollection = false;
};

// Every item, in any collection, whose attribute "service" is `service`.
std::vector<KeyringItem> keyringItemsOf(const std::string& service);

// Stores `secret` as it is under service = `service`, key = "credentials": a record the store
// did not write.
void putRawSecret(const std::string& service, const std::string& secret);

}  // namespace tessary::platform::secret_store::test
