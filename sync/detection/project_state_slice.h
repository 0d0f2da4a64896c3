#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/project.h"
#include "store/cd_project_read_only.h"
#include "sync/detection/state_slice_common.h"

namespace tessary {

// The records of one project: its folder, its row, its server project.
class ProjectStateSlice final
    : public StateSliceCommon<std::optional<DiskItem>, std::optional<store::CDProjectReadOnly>,
                              std::optional<Api::Projects::Models::Project>> {
 public:
  using StateSliceCommon::StateSliceCommon;

  // The folder's file number, else the row's; the folder's name, else the row's folder name; the
  // server project's id, else the row's.
  void writeMatchingKeys(MatchingKeyTexts& keys) const override;

  // The project's folder name in the sync folder: the folder's own, else the row's, else the one the
  // server's name maps to (what a download would make); none when the row has none.
  std::optional<std::string> folderName() const;

  // Set by detection when a file of the project has a change in this pass (store repairs aside).
  bool filesHaveChanges = false;
  // Whether the project itself needs no change; its folder's status is given once every file of it
  // has been looked at (DiffDetector::collectDiffs).
  bool isInStep() { return diff() == nullptr && inStep_; }

  // Whether the folder that any of the records names is one the listing could not read.
  bool liesInUnreadableFolder() const;

  // Whether the server's project list left this project out for its name (refused_server_items.h):
  // a row of it then has no server record, yet the project is still there.
  bool serverRecordRefused() const;

 protected:
  // By which records exist; with all three, a server rename wins over a local one.
  std::shared_ptr<Diff> computeDiff() override;

 private:
  bool inStep_ = false;
};

}  // namespace tessary
