#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace tessary::store {

// Lets row writes that several threads ask for at once share one save: a save (a transaction and
// its commit) costs far more than the rows in it, and downloads side by side each write a row before
// their transfer and after their flush. The first thread to come saves every write queued up to
// then, while those that come meanwhile queue for the next save; each caller returns once the save
// that carried its write has run, as if it had saved alone. A write asked for alone is saved alone,
// at once.
class SaveGroup {
 public:
  struct Write {
    // Puts the write into the pending changes; false when it has nothing to write (no save is made
    // for it). What it throws goes to its own caller only, and the write is left out.
    std::function<bool()> stage;
    // Reads the write's result once the save has run (its snapshot).
    std::function<void()> finish;
  };

  // Runs `write` in the next save: under `lock`, its stage with the others of its group, then
  // `save` (which must not throw) when a stage put anything in, then its finish. Blocks until then;
  // rethrows what its stage or finish threw.
  void write(const Write& write, std::mutex& lock, const std::function<void()>& save);

  // How many writes wait for the next save; for tests, which make a group by waiting for it.
  std::size_t waitingWrites();

 private:
  struct Queued {
    const Write* write;
    std::exception_ptr error;
    bool done = false;
  };

  static void saveGroup(const std::vector<Queued*>& group, std::mutex& lock, const std::function<void()>& save);

  std::mutex mutex_;
  std::condition_variable saved_;
  std::vector<Queued*> queued_;
  bool saving_ = false;
};

}  // namespace tessary::store
