#include "sync/changes/change_base.h"

#include "foundation/log.h"

namespace tessary {

void ChangeBase::resolveHolding(TransferSlots::Slot& slot) {
  heldSlot_ = &slot;
  // The slot belongs to this resolve only.
  struct Forget {
    TransferSlots::Slot*& held;
    ~Forget() { held = nullptr; }
  } forget{heldSlot_};
  if (!takesSlotOnTheWire()) slot.take();
  resolve();
}

void ChangeBase::goingOnTheWire() {
  if (heldSlot_) heldSlot_->take();
}

Api::Download::Finish ChangeBase::downloadFinish(const Api::Assets::Models::Asset& asset) {
  return {.transferStarts =
              [slot = heldSlot_] {
                if (slot) slot->take();
              },
          .bytesArrived =
              [slot = heldSlot_] {
                if (slot) slot->release();
              },
          .flushes = services().fileFlushes.get(),
          // A record without a SHA-256 digest gives nothing to check the bytes against: they are taken.
          .expectedSha256 = asset.originalSha256().value_or("")};
}

store::CDAssetReadOnly ChangeBase::updateAssetRow(const store::CDAssetReadOnly& row,
                                                  const store::CoreData::Configure<store::CDAsset>& configure) const {
  Log::coreData().debug("Updating asset in database");
  return cd->updateAsset(row, configure);
}

store::CDProjectReadOnly ChangeBase::updateProjectRow(
    const store::CDProjectReadOnly& row, const store::CoreData::Configure<store::CDProject>& configure) const {
  Log::coreData().debug("Updating project in database");
  return cd->updateProject(row, configure);
}

}  // namespace tessary
