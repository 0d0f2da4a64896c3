#pragma once

#include <cstddef>
#include <semaphore>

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

  // Waits until a slot is free and takes it.
  Slot take();

 private:
  std::counting_semaphore<> free_;
};

}  // namespace tessary
