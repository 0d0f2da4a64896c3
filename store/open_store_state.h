#pragma once

#include <SQLiteCpp/Database.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tessary::store {

// What a container and the contexts over its file share: how many contexts are open, and whether one
// of them found the file damaged. A damaged file is set aside only while no context has it open.
struct OpenStoreState {
  std::mutex mutex;
  int openContexts = 0;
  bool damageSeen = false;
  // Connections of contexts that ended, kept open for the next contexts: a connection keeps its page
  // cache while no other connection writes, so the store objects of one pass over an unchanged store
  // do not read the file again (the pages go when the pass ends: PersistentContainer::
  // releaseKeptPageCaches). Closed when the container goes or before a damaged file is set aside.
  std::vector<std::unique_ptr<SQLite::Database>> idleConnections;
  // False once the container is gone: connections are then closed, not kept.
  bool keepConnections = true;
};

}  // namespace tessary::store
