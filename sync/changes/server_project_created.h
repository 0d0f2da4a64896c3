#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "api/project.h"
#include "foundation/clock.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/future_cd_project_provider.h"
#include "sync/unmapped_server_names.h"

namespace tessary {

// An open server project that has neither a folder nor a row: its folder is created in the sync
// folder, named after the project (see freeProjectFolderName), and a row keeps both names. A
// project whose name must be mapped leaves the folder name to a new server project whose name is
// that folder name already. The project's server files take their project row from this change
// once it ran.
class ServerProjectCreated final : public ChangeBase, public FutureCdProjectProvider {
 public:
  // `staleCdProject`: the row an interrupted creation left for this project (one without a file
  // number), which the creation takes over; none for a project without a row. `services`: what the
  // change runs with. `clock` stamps the row's last sync. `unmappedNames`: the
  // pass's new server names that need no mapping; none where no such names are known.
  ServerProjectCreated(std::shared_ptr<store::CoreData> cd, Api::Projects::Models::Project project,
                       ResolutionPriority priority,
                       std::optional<store::CDProjectReadOnly> staleCdProject,
                       const ChangeServices& services, Clock& clock = Clock::system(),
                       std::shared_ptr<const UnmappedServerNames> unmappedNames = nullptr);

  const Api::Projects::Models::Project project;
  const std::optional<store::CDProjectReadOnly> staleCdProject;

  // The row this change wrote, as of its latest update; empty until then.
  const std::optional<store::CDProjectReadOnly>& newCdProject() const { return newCdProject_; }

  // The project's row once its folder exists. Before resolve ran,
  // DiffError::downloadAssetBeforeProject; after a failed resolve, that failure's error, never the
  // row the failure removed.
  store::CDProjectReadOnly getCdProject() const override;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Removes a row this attempt created; a folder it made stays for the next pass to pair.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The folder name, the row "Syncing", the folder, the row "Synced" with the folder's file number.
  void resolve() override;

 private:
  void createFolder();
  std::string folderName(const std::filesystem::path& syncDirectory) const;

  std::optional<store::CDProjectReadOnly> newCdProject_;
  // Whether newCdProject_ is a row this attempt created, which a failure removes again.
  bool createdRow_ = false;
  std::exception_ptr failure_;
  Clock& clock_;
  const std::shared_ptr<const UnmappedServerNames> unmappedNames_;
};

}  // namespace tessary
