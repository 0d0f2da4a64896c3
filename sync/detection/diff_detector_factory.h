#pragma once

#include <memory>

#include "api/request_core.h"
#include "foundation/clock.h"
#include "store/persistent_container.h"
#include "sync/change_detector.h"
#include "sync/change_services.h"
#include "sync/file_hash_cache.h"
#include "sync/sync_user.h"

namespace tessary {

// Makes each pass's DiffDetector. It lives as long as the supervisor and keeps the process's hash
// cache, backed by the store file, so an unchanged file is read at most once, not once per pass or
// once per start.
class DiffDetectorFactory final : public DetectorFactory {
 public:
  // Each must outlive the factory. `hashStore` keeps the hashes: the container of the passes' store
  // objects. `changes`: what the detected changes run with.
  DiffDetectorFactory(const CurrentUserProvider& users, const Api::RequestCore& api, Clock& clock,
                      store::PersistentContainer& hashStore, const ChangeServices& changes);

  std::unique_ptr<ChangeDetector> makeDetector(std::shared_ptr<store::CoreData> cd) override;

  const FileHashCache& hashes() const { return hashes_; }

 private:
  const CurrentUserProvider& users_;
  const Api::RequestCore& api_;
  Clock& clock_;
  const ChangeServices& changes_;
  FileHashCache hashes_;
};

}  // namespace tessary
