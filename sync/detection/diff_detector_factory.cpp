/*
 * Builds each pass's DiffDetector from the references the factory holds, giving every detector the
 * same hash cache, which the factory owns.
 */
#include "sync/detection/diff_detector_factory.h"

#include "sync/detection/diff_detector.h"

namespace tessary {

DiffDetectorFactory::DiffDetectorFactory(const CurrentUserProvider& users, const Api::RequestCore& api, Clock& clock,
                                         store::PersistentContainer& hashStore, const ChangeServices& changes)
    : users_(users), api_(api), clock_(clock), changes_(changes), hashes_(clock, hashStore) {}

std::unique_ptr<ChangeDetector> DiffDetectorFactory::makeDetector(std::shared_ptr<store::CoreData> cd) {
  // Passed by reference, so the factory must outlive every detector it makes.
  return std::make_unique<DiffDetector>(std::move(cd), DiffDetector::Dependencies{users_, api_, hashes_, clock_, changes_});
}

}  // namespace tessary
