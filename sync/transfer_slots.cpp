#include "sync/transfer_slots.h"

namespace tessary {

TransferSlots::TransferSlots(std::size_t count) : free_(static_cast<std::ptrdiff_t>(count)) {}

TransferSlots::Slot TransferSlots::take() {
  free_.acquire();
  return Slot(*this);
}

void TransferSlots::Slot::release() noexcept {
  if (!owner_) return;
  owner_->free_.release();
  owner_ = nullptr;
}

}  // namespace tessary
