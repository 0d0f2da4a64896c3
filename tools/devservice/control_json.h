#pragma once

#include <nlohmann/json.hpp>

#include "tools/devservice/dev_service.h"

namespace tessary::devservice {

// The control API's JSON forms of the in-process types. The readers throw nlohmann::json::exception
// for a missing required key or a value of the wrong type.
UserSeed userSeedFromJson(const nlohmann::json& json);
ProjectSeed projectSeedFromJson(const nlohmann::json& json);
AssetSeed assetSeedFromJson(const nlohmann::json& json);
// "userPermissions": missing or null is absent; an array's items are texts or null.
UserPermissions userPermissionsFromJson(const nlohmann::json& json);
// {"method": optional, "path": required}
Route routeFromJson(const nlohmann::json& json);
nlohmann::json loggedRequestJson(const LoggedRequest& request);

}  // namespace tessary::devservice
