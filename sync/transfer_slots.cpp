#include "sync/transfer_slots.h"

namespace tessary {

TransferSlots::TransferSlots(std::size_t count) : free_(count) {}

TransferSlots::Slot TransferSlots::take(std::size_t turn) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn == nextTurn_ && free_ > 0; });
    --free_;
    ++nextTurn_;
  }
  // The next turn may be waiting for this one.
  changed_.notify_all();
  return Slot(*this);
}

void TransferSlots::giveBack() noexcept {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

void TransferSlots::Slot::release() noexcept {
  if (!owner_) return;
  owner_->giveBack();
  owner_ = nullptr;
}

}  // namespace tessary
