#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "tools/devservice/answer.h"
#include "tools/devservice/received_part.h"
#include "tools/devservice/request_target.h"
#include "tools/devservice/service_state.h"

namespace tessary::devservice {

// Answers the API's routes from the service state: the versioned ones for the bearer token's user,
// the supported versions and the file URLs for anybody.
class ApiRouter {
 public:
  static constexpr const char* kVersion = "v0.1";

  // `baseUrl` gives "http://HOST:PORT" for the file URLs in the answers.
  ApiRouter(ServiceState& state, std::function<std::string()> baseUrl);

  // `parts`: those of a multipart body, whose contents are not in `request`.
  Answer handle(const httplib::Request& request, const ReceivedParts& parts,
                const RequestTarget& target) const;

 private:
  Answer handleVersioned(const httplib::Request& request, const ReceivedParts& parts,
                         const std::vector<std::string>& route) const;
  Answer handleAssets(const httplib::Request& request, const ReceivedParts& parts,
                      const std::string& userId, const std::string& projectId,
                      const std::vector<std::string>& rest) const;
  Answer handleProjects(const httplib::Request& request, const ReceivedParts& parts,
                        const std::string& userId, const std::vector<std::string>& rest) const;
  Answer handleFile(const std::string& fileKey) const;

  ServiceState& state_;
  std::function<std::string()> baseUrl_;
};

}  // namespace tessary::devservice
