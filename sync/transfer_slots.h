#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

namespace tessary {

// The transfers a pass lets cross the wire at once. A change of a run takes a slot when it goes on
// the wire and gives it back when it ends, or earlier, once its bytes have arrived: the local steps
// that come before a transfer (a name search, a row) and those that end a download (the flush to
// disk, the rename, the row) need not keep the next transfer waiting.
class TransferSlots {
 public:
  explicit TransferSlots(std::size_t count);

  // One turn at the slots: not taken yet (turn()), taken, or done with. A turn never taken is
  // passed on when it ends: its thread waits for it to come, then lets the next one come.
  class Slot {
   public:
    ~Slot() { release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Waits for the turn and a free slot, and takes the slot; does nothing once the slot was taken
    // or given back. Throws the reason the slots were closed for, if they were.
    void take();
    // Gives the slot back, or passes the turn on when the slot was never taken; later calls do
    // nothing.
    void release() noexcept;
    bool held() const { return state_ == State::held; }

   private:
    friend class TransferSlots;
    enum class State { waiting, held, done };
    Slot(TransferSlots& owner, std::size_t turn, State state) : owner_(&owner), turn_(turn), state_(state) {}

    TransferSlots* owner_;
    std::size_t turn_;
    State state_;
  };

  // Waits for the turn `turn` and a free slot, and takes the slot. Turns are taken once each, from
  // 0 up: transfers start in the order of their changes, whichever thread reaches here first.
  // Throws the reason the slots were closed for, if they were.
  Slot take(std::size_t turn);
  // The turn `turn`, to be taken later (Slot::take), when its change goes on the wire.
  Slot turn(std::size_t turn);
  // No transfer goes on the wire any more: every take from now on, also one that waits already,
  // throws `reason`. Slots taken stay taken until given back.
  void close(std::exception_ptr reason) noexcept;

 private:
  void takeTurn(std::size_t turn);
  void giveBack() noexcept;
  // Waits for the turn `turn` and lets the next one come, taking no slot.
  void pass(std::size_t turn) noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t free_;
  std::size_t nextTurn_ = 0;
  std::exception_ptr closedFor_;
};

}  // namespace tessary
