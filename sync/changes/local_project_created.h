#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// A new folder at the top of the sync folder that neither the store nor the server knows: it
// becomes a project on the server. The new files inside it take their project row from this change
// once it ran. Its creation is not built yet: resolve throws DiffError::actionNotImplemented and
// recordFailure records nothing.
class LocalProjectCreated final : public Diff, public FutureCdProjectProvider {
 public:
  // `staleCdProject`: the row an interrupted creation left for this folder (one without a server
  // id), which the creation replaces; none for a folder without a row.
  LocalProjectCreated(std::shared_ptr<store::CoreData> cd, DiskItem disk, ResolutionPriority priority,
                      std::optional<store::CDProjectReadOnly> staleCdProject = std::nullopt);

  const std::shared_ptr<store::CoreData> cd;
  const DiskItem disk;
  const std::optional<store::CDProjectReadOnly> staleCdProject;

  // The row this change created; empty until then.
  const std::optional<store::CDProjectReadOnly>& newCdProject() const { return newCdProject_; }

  // newCdProject; DiffError::uploadAssetBeforeProject while there is none.
  store::CDProjectReadOnly getCdProject() const override;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  void resolve() override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  std::optional<store::CDProjectReadOnly> newCdProject_;
  const ResolutionPriority priority_;
};

}  // namespace tessary
