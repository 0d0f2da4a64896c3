#pragma once

#include <memory>

#include "api/asset.h"
#include "api/download.h"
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
  void resolveHolding(TransferSlots::Slot& slot) final;

 protected:
  // `services` must outlive the change.
  ChangeBase(std::shared_ptr<store::CoreData> cd, ResolutionPriority priority, const ChangeServices& services)
      : cd(std::move(cd)), priority_(priority), services_(services) {}

  const ChangeServices& services() const { return services_; }

  // Whether the change takes its transfer slot only when it goes on the wire (goingOnTheWire(),
  // a download), so that its local steps before (a name search, a row) let other transfers run.
  // Otherwise the slot is taken before resolve starts.
  virtual bool takesSlotOnTheWire() const { return false; }
  // Takes the transfer slot of a resolve that runs beside other transfers, when it has not yet;
  // nothing otherwise. Called before a server request.
  void goingOnTheWire();

  // How a download of `asset`'s file ends: its bytes must be those its record's hash names, its
  // transfer slot, if it has a turn at one, is taken right before the request goes out and given
  // back once the bytes have arrived, and the file is flushed through the services' flusher.
  Api::Download::Finish downloadFinish(const Api::Assets::Models::Asset& asset);

  // Logs the store line every row update gets, then updates the row; the store's fresher snapshot.
  store::CDAssetReadOnly updateAssetRow(const store::CDAssetReadOnly& row,
                                        const store::CoreData::Configure<store::CDAsset>& configure) const;
  store::CDProjectReadOnly updateProjectRow(const store::CDProjectReadOnly& row,
                                            const store::CoreData::Configure<store::CDProject>& configure) const;

 private:
  const ResolutionPriority priority_;
  const ChangeServices& services_;
  // The turn at a slot of a resolve that runs beside other transfers; none otherwise.
  TransferSlots::Slot* heldSlot_ = nullptr;
};

}  // namespace tessary
