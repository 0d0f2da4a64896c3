/*
 * Hands out a fixed number of slots to transfers strictly in turn order, under one mutex and one
 * condition variable that every change of state notifies. A turn either takes a slot (takeTurn) or
 * is skipped (pass); both advance nextTurn_, so a turn that does neither blocks every later one.
 * Closing wakes all waiters so that their takes throw.
 */
#include "sync/transfer_slots.h"

namespace tessary {

// Every slot starts free; with a count of 0 no take returns until the slots are closed, and then
// it throws.
TransferSlots::TransferSlots(std::size_t count) : free_(count) {}

void TransferSlots::close(std::exception_ptr reason) noexcept {
  {
    std::lock_guard lock(mutex_);
    // Only the first reason is kept; later closes leave it as it is.
    if (!closedFor_) closedFor_ = std::move(reason);
  }
  changed_.notify_all();
}

TransferSlots::Slot TransferSlots::take(std::size_t turn) {
  takeTurn(turn);
  return Slot(*this, turn, Slot::State::held);
}

TransferSlots::Slot TransferSlots::turn(std::size_t turn) { return Slot(*this, turn, Slot::State::waiting); }

void TransferSlots::takeTurn(std::size_t turn) {
  {
    std::unique_lock lock(mutex_);
    // A close outranks the turn order: once closed, every waiter throws, even one whose turn has
    // come. Example: with count 2 and turns 0 and 1 still held, turn 2 waits here until one of
    // them gives its slot back.
    changed_.wait(lock, [&] { return closedFor_ || (turn == nextTurn_ && free_ > 0); });
    if (closedFor_) std::rethrow_exception(closedFor_);
    --free_;
    ++nextTurn_;
  }
  // The next turn may be waiting for this one.
  changed_.notify_all();
}

void TransferSlots::giveBack() noexcept {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

void TransferSlots::pass(std::size_t turn) noexcept {
  {
    std::unique_lock lock(mutex_);
    // In order, as a transfer takes its turn, but without a slot.
    changed_.wait(lock, [&] { return closedFor_ || turn == nextTurn_; });
    // After a close the turn may not have come; nextTurn_ is then left alone, and pass returns
    // without throwing, as noexcept requires.
    if (turn == nextTurn_) ++nextTurn_;
  }
  changed_.notify_all();
}

void TransferSlots::Slot::take() {
  if (state_ != State::waiting) return;
  owner_->takeTurn(turn_);
  state_ = State::held;
}

void TransferSlots::Slot::release() noexcept {
  // Each branch ends in state_ done, so a second release, such as the destructor's, calls neither
  // giveBack nor pass.
  if (state_ == State::held) owner_->giveBack();
  if (state_ == State::waiting) owner_->pass(turn_);
  state_ = State::done;
}

}  // namespace tessary
