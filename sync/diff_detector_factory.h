#pragma once

#include <memory>

#include "api/request_core.h"
#include "foundation/clock.h"
#include "sync/change_detector.h"
#include "sync/file_hash_cache.h"
#include "sync/sync_user.h"

namespace tessary {

// Makes each pass's DiffDetector. It lives as long as the supervisor and keeps the hash cache, so
// an unchanged file is read at most once in the life of the process.
class DiffDetectorFactory final : public DetectorFactory {
 public:
  // Each must outlive the factory.
  DiffDetectorFactory(const CurrentUserProvider& users, const Api::RequestCore& api, Clock& clock);

  std::unique_ptr<ChangeDetector> makeDetector(std::shared_ptr<store::CoreData> cd) override;

  const FileHashCache& hashes() const { return hashes_; }

 private:
  const CurrentUserProvider& users_;
  const Api::RequestCore& api_;
  Clock& clock_;
  FileHashCache hashes_;
};

}  // namespace tessary
