#pragma once

#include <memory>

#include "store/cd_asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/diff.h"

namespace tessary {

// What every change that acts on the sync folder or the server holds: the pass's store object, its
// priority and the services it runs with, and the row update each of them does the same way.
class ChangeBase : public Diff {
 public:
  // The pass's store object, which the change reads and writes its rows through.
  const std::shared_ptr<store::CoreData> cd;

  ResolutionPriority priority() const final { return priority_; }

 protected:
  // `services` must outlive the change.
  ChangeBase(std::shared_ptr<store::CoreData> cd, ResolutionPriority priority, const ChangeServices& services)
      : cd(std::move(cd)), priority_(priority), services_(services) {}

  const ChangeServices& services() const { return services_; }

  // Logs the store line every row update gets, then updates the row; the store's fresher snapshot.
  store::CDAssetReadOnly updateAssetRow(const store::CDAssetReadOnly& row,
                                        const store::CoreData::Configure<store::CDAsset>& configure) const;
  store::CDProjectReadOnly updateProjectRow(const store::CDProjectReadOnly& row,
                                            const store::CoreData::Configure<store::CDProject>& configure) const;

 private:
  const ResolutionPriority priority_;
  const ChangeServices& services_;
};

}  // namespace tessary
