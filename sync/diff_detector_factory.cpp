/*
 * Builds one DiffDetector per pass, handing each the same collaborators and the one FileHashCache
 * the factory owns. That cache is built over the hash store, so hashes taken in one pass serve the
 * later passes.
 */
#include "sync/diff_detector_factory.h"

#include "sync/diff_detector.h"

namespace tessary {

DiffDetectorFactory::DiffDetectorFactory(const CurrentUserProvider& users, const Api::RequestCore& api, Clock& clock,
                                         store::PersistentContainer& hashStore, SyncStatusWriter& statuses,
                                         platform::analytics::Analytics& analytics)
    : users_(users),
      api_(api),
      clock_(clock),
      hashes_(clock, hashStore),
      statuses_(statuses),
      analytics_(analytics) {}

std::unique_ptr<ChangeDetector> DiffDetectorFactory::makeDetector(std::shared_ptr<store::CoreData> cd) {
  return std::make_unique<DiffDetector>(
      std::move(cd), DiffDetector::Dependencies{users_, api_, hashes_, clock_, statuses_, analytics_});
}

}  // namespace tessary
