#pragma once

#include <memory>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"

namespace tessary {

// A project folder renamed on disk: the new name goes to the server when the user may rename the
// project there, else it is kept locally only. The row takes the folder's name first, so the folder's
// files keep syncing while the server refuses; the row stays "Uploading" until the server has the
// name, which marks the rename as still owed and makes later passes send it again. A rename made on
// the server meanwhile wins instead: the folder takes the server's name (ServerProjectRenamed).
class LocalProjectRenamed final : public ChangeBase {
 public:
  // The permission a project row must list for its project to be renamed on the server.
  static constexpr const char* kRenamePermission = "settings.edit";

  // Whether the row holds a folder name the server has not taken yet: a rename that failed or was
  // cut short after the row took the name. A project row is "Uploading" with a server id only then.
  static bool serverRenameOwed(const store::CDProjectReadOnly& row);

  // `services`: what the change runs with.
  LocalProjectRenamed(std::shared_ptr<store::CoreData> cd, DiskItem disk, store::CDProjectReadOnly cdProject,
                      ResolutionPriority priority, const ChangeServices& services);

  // The folder under its new name.
  const DiskItem disk;
  // The row as detection loaded it: with the old folder name, or with the new one when an earlier
  // pass's server rename is still owed.
  const store::CDProjectReadOnly cdProject;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Resolves unless the row's permissions leave out kRenamePermission; a row without permissions
  // resolves.
  ResolutionAction checkAllowed() noexcept override;
  // Keeps the new folder name in the row without telling the server.
  void handleNotPermitted() override;
  // The status for the error, for the folder; in the row too, unless the row already holds the new
  // name, where it stays "Uploading" so that the next pass sends the rename again.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Uploading" with the new folder name, the server rename, the row "Synced" with the
  // server's name. A server that refuses for lack of permission (403) is answered as
  // handleNotPermitted does: the name stays local and is not sent again.
  void resolve() override;

 private:
  void keepNameLocally(const ChangeServices& with);
  // The user moved the folder with its files: the entries of the row's old name follow it.
  void moveStatusesToNewName(const ChangeServices& with);

  // Set once the row holds the new folder name.
  bool rowRenamed_ = false;
};

}  // namespace tessary
