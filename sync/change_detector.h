#pragma once

#include <memory>
#include <vector>

#include "sync/diff.h"
#include "sync/listed_status_keys.h"

namespace tessary::store {
class CoreData;
}

namespace tessary {

// What a sync pass needs of change detection. One detector serves one pass.
class ChangeDetector {
 public:
  virtual ~ChangeDetector() = default;

  // Gathers the sync folder listing, the store rows and the server's lists; throws the error of
  // the first source that failed. Called once.
  virtual void detect() = 0;
  // The changes to carry out, in the order the pass runs them. Called once, after detect.
  virtual std::vector<std::shared_ptr<Diff>> collectDiffs() = 0;
  // True when the server's scrap and project lists were both fetched and both are empty.
  virtual bool serverListsAreEmpty() const = 0;
  // The items the listing of a completed detect() saw, for the item statuses; none where detection
  // did not complete.
  virtual const ListedStatusKeys* listedItems() const { return nullptr; }
  // Drops what detection kept of the three sources (and its own hold on the changes), once the
  // changes are collected: the pass then holds only the changes, and lets each go once it ran.
  // Afterwards only serverListsAreEmpty() still answers as before.
  virtual void releaseRecords() {}
};

// Makes the detector of one pass over that pass's store object.
class DetectorFactory {
 public:
  virtual ~DetectorFactory() = default;

  virtual std::unique_ptr<ChangeDetector> makeDetector(std::shared_ptr<store::CoreData> cd) = 0;
};

}  // namespace tessary
