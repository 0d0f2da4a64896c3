#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/project.h"
#include "foundation/sync_status.h"
#include "store/cd_project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"

namespace tessary {

// What the project changes share about their rows.

// Writes what the row keeps of the server's project: its id, last update date, the user's
// permissions (the defaults when the server sent none), tags and genres. The name is left alone.
void takeServerProjectFields(store::CDProject& row, const Api::Projects::Models::Project& project);

// The status's raw text, as rows keep it.
std::string rowStatus(SyncStatus status);

// Whether a project row lets the user do `permission` ("settings.edit", ...): a plain text search in
// the row's comma-joined permissions, as the server's permission names allow. A row without
// permissions lets the user do anything.
bool rowAllows(const store::CDProjectReadOnly& row, std::string_view permission);

}  // namespace tessary
