#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "foundation/clock.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"
#include "sync/disk_item.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// A new folder at the top of the sync folder that neither the store nor the server knows: it
// becomes a project on the server, and a row keeps the server's identity of it. The new files
// inside it take their project row from this change once it ran. A failed creation leaves no row it
// made, so the next pass finds the folder again and tries anew; the folder itself is never touched.
class LocalProjectCreated final : public ChangeBase, public FutureCdProjectProvider {
 public:
  // `staleCdProject`: the row an interrupted creation left for this folder (one without a server
  // id), which the creation takes over; none for a folder without a row. `services`: what the
  // change runs with. `clock` stamps the row's last sync.
  LocalProjectCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk, ResolutionPriority priority,
                      std::optional<store::CDProjectReadOnly> staleCdProject,
                      const ChangeServices& services, Clock& clock = Clock::system());

  const DiskItem disk;
  const std::optional<store::CDProjectReadOnly> staleCdProject;

  // The row this change wrote, as of its latest update; empty until then.
  const std::optional<store::CDProjectReadOnly>& newCdProject() const { return newCdProject_; }

  // The project's row once the server created the project. Before resolve ran,
  // DiffError::uploadAssetBeforeProject; after a failed resolve, that failure's error, so that the
  // folder's files fail with the project's own cause rather than with a row the failure removed.
  store::CDProjectReadOnly getCdProject() const override;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // The status for the error, and the removal of a row this attempt created.
  void recordFailure(const std::exception_ptr& error) noexcept override;
  // The row "Uploading", the server project, the row "Synced" with the server's identity.
  void resolve() override;

 private:
  void createProject();

  std::optional<store::CDProjectReadOnly> newCdProject_;
  // Whether newCdProject_ is a row this attempt created, which a failure removes again. A stale
  // row it took over stays: it marks the unfinished creation.
  bool createdRow_ = false;
  std::exception_ptr failure_;
  Clock& clock_;
};

}  // namespace tessary
