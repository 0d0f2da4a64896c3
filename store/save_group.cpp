/*
 * Batches writes from several threads into one save. Each caller queues a pointer to its own stack
 * record and, if no save is running, takes the whole queue and saves it with mutex_ released.
 * Waiters sleep on saved_ until the save carrying their record marks it done.
 */
#include "store/save_group.h"

namespace tessary::store {

void SaveGroup::write(const Write& write, std::mutex& lock, const std::function<void()>& save) {
  Queued queued{.write = &write, .error = nullptr};
  std::unique_lock waiting(mutex_);
  queued_.push_back(&queued);
  // A caller whose write was queued during someone else's save wakes with done still false, loops,
  // and may become the saver of the next group.
  while (!queued.done) {
    if (saving_) {
      saved_.wait(waiting);
      continue;
    }
    // This caller saves the group, its own write included.
    saving_ = true;
    std::vector<Queued*> group;
    group.swap(queued_);
    waiting.unlock();
    saveGroup(group, lock, save);
    waiting.lock();
    for (Queued* each : group) each->done = true;
    saving_ = false;
    saved_.notify_all();
  }
  if (queued.error) std::rethrow_exception(queued.error);
}

std::size_t SaveGroup::waitingWrites() {
  const std::lock_guard lock(mutex_);
  return queued_.size();
}

void SaveGroup::saveGroup(const std::vector<Queued*>& group, std::mutex& lock, const std::function<void()>& save) {
  const std::lock_guard locked(lock);
  bool staged = false;
  for (Queued* each : group) {
    try {
      staged = each->write->stage() || staged;
    } catch (...) {
      each->error = std::current_exception();
    }
  }
  if (staged) save();
  for (Queued* each : group) {
    if (each->error) continue;
    try {
      each->write->finish();
    } catch (...) {
      each->error = std::current_exception();
    }
  }
}

}  // namespace tessary::store
