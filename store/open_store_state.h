#pragma once

#include <mutex>

namespace tessary::store {

// What a container and the contexts over its file share: how many contexts are open, and whether one
// of them found the file damaged. A damaged file is set aside only while no context has it open.
struct OpenStoreState {
  std::mutex mutex;
  int openContexts = 0;
  bool damageSeen = false;
};

}  // namespace tessary::store
