#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tessary {

// The transfers a pass lets cross the wire at once. A change of a run takes a slot before it starts
// and gives it back when it ends, or earlier, once its bytes have arrived: the local steps that end
// a download (the flush to disk, the rename, the row) need not keep the next transfer waiting.
class TransferSlots {
 public:
  explicit TransferSlots(std::size_t count);

  // One taken slot. Given back by release() or, at the latest, when it goes away.
  class Slot {
   public:
    ~Slot() { release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Gives the slot back; later calls do nothing.
    void release() noexcept;
    bool held() const { return owner_ != nullptr; }

   private:
    friend class TransferSlots;
    explicit Slot(TransferSlots& owner) : owner_(&owner) {}
    TransferSlots* owner_;
  };

  // Waits for the turn `turn` and a free slot, and takes the slot. Turns are taken once each, from
  // 0 up: transfers start in the order of their changes, whichever thread reaches here first.
  Slot take(std::size_t turn);

 private:
  void giveBack() noexcept;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t free_;
  std::size_t nextTurn_ = 0;
};

}  // namespace tessary
