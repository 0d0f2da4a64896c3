#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "tools/devservice/answer.h"
#include "tools/devservice/dev_service.h"

namespace tessary::devservice {

// The control API over HTTP, below /_control, with JSON bodies; each route calls the in-process one:
//   POST /users (UserSeed), POST /tokens {token, userId}, POST /tokens/revoke {token} (404 when
//   unknown), POST /users/{id}/refresh-tokens/revoke (answers {revoked}), PUT
//   /users/{id}/refresh-answers-as {userId} (null ends it), POST /projects (ProjectSeed),
//   POST /assets (AssetSeed, "content" as text), GET /projects/{id}, GET /assets/{id},
//   PUT /assets/{id} {filepath, content} (either may be left out), DELETE /assets/{id},
//   PUT /projects/{id} {name}, DELETE /projects/{id},
//   PUT /projects/{id}/user-permissions {userPermissions}, PUT /projects/{id}/closed {isClosed},
//   PUT /users/{id}/storage-limit {bytes}, PUT /supported-versions {oldestSupported, latestReleased},
//   POST /faults/answer {method, path, status, body, contentType}, POST /faults/hold {method, path},
//   POST /faults/trickle {method, path, chunkBytes, pauseMs}, POST /faults/cut {method, path,
//   afterBytes}, POST /faults/drop {method, path, afterBytes}, POST /faults/shorten {method, path,
//   toBytes}, POST /faults/garble {method, path}, POST /faults/drop-answer {method, path},
//   DELETE /faults (ends them all and releases held answers),
//   GET /requests, DELETE /requests.
// Bad input answers 400 with {"error": text}.
class ControlRouter {
 public:
  explicit ControlRouter(DevService& service);

  // `route` is the decoded path below /_control.
  Answer handle(const httplib::Request& request, const std::vector<std::string>& route) const;

 private:
  Answer dispatch(const std::string& method, const std::vector<std::string>& route,
                  const nlohmann::json& body) const;

  DevService& service_;
};

}  // namespace tessary::devservice
