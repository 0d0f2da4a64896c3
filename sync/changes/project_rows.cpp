#include "sync/changes/project_rows.h"

#include <chrono>

#include "sync/changes/joined_texts.h"
#include "sync/sync_date.h"

namespace tessary {

void takeServerProjectFields(store::CDProject& row, const Api::Projects::Models::Project& project) {
  row.apiProjectId = project.projectId;
  row.apiLastUpdateDate = formatSyncDate(std::chrono::time_point_cast<Clock::WallTime::duration>(project.lastUpdateDate));
  row.apiUserPermissions = project.joinedUserPermissions();
  row.apiTags = joinedTexts(project.tags);
  row.apiGenres = joinedTexts(project.genres);
}

std::string rowStatus(SyncStatus status) { return std::string(status.rawValue()); }

bool rowAllows(const store::CDProjectReadOnly& row, std::string_view permission) {
  return !row.apiUserPermissions || row.apiUserPermissions->find(permission) != std::string::npos;
}

}  // namespace tessary
