#pragma once

#include <nlohmann/json.hpp>

#include "tools/devservice/service_records.h"

namespace tessary::devservice {

// The form of the state file: {"format": 1, "users": [...], "tokens": [...], "refreshGrants": [...],
// "projects": [...], "assets": [...], "projectCounter": N, "assetCounter": N}. Dates are whole
// nanoseconds since the epoch, so that a restart gives back exactly the dates the API showed.
inline constexpr int kStateFormat = 1;

nlohmann::json stateJson(const StateSnapshot& snapshot);

// Throws std::runtime_error naming what is wrong: a format newer than kStateFormat (or none), or a
// record that lacks a field or holds one of the wrong type.
StateSnapshot stateFromJson(const nlohmann::json& json);

}  // namespace tessary::devservice
