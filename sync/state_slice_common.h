#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <utility>

#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/matching_keys.h"

namespace tessary {

class DiffDetector;

// The records of one item from the three sources: the sync folder listing, the store and the
// server, at most one of each. Detection makes a slice per record read and merges the slices of one
// item; the slice then decides which change, if any, the item needs.
template <typename CDSnapshot, typename APIModel>
class StateSliceCommon {
 public:
  using CD = CDSnapshot;
  using API = APIModel;

  StateSliceCommon(DiffDetector& detector, std::optional<DiskItem> disk, std::optional<CD> cd, std::optional<API> api)
      : detector(detector), disk(std::move(disk)), cd(std::move(cd)), api(std::move(api)) {}
  virtual ~StateSliceCommon() = default;
  StateSliceCommon(const StateSliceCommon&) = delete;
  StateSliceCommon& operator=(const StateSliceCommon&) = delete;

  // The detector that made the slice; it gives the changes their store object.
  DiffDetector& detector;
  std::optional<DiskItem> disk;
  std::optional<CD> cd;
  std::optional<API> api;

  // The item's change, or none. Computed on the first read and kept, so every reader (the change
  // list, the slices of the project's files) gets the same object.
  const std::shared_ptr<Diff>& diff() {
    if (!diffComputed_) {
      diff_ = computeDiff();
      diffComputed_ = true;
    }
    return diff_;
  }

  virtual MatchingKeys matchingKeys() const = 0;

  // Takes over the records of `other` when that leaves no source with two records; says whether
  // it did. Nothing changes on a refusal.
  bool merge(StateSliceCommon& other) {
    if ((disk && other.disk) || (cd && other.cd) || (api && other.api)) return false;
    if (other.disk) disk = std::move(other.disk);
    if (other.cd) cd = std::move(other.cd);
    if (other.api) api = std::move(other.api);
    return true;
  }

 protected:
  virtual std::shared_ptr<Diff> computeDiff() { return nullptr; }

 private:
  bool diffComputed_ = false;
  std::shared_ptr<Diff> diff_;
};

// What the matcher needs of a slice type.
template <typename Slice>
concept StateSliceProtocol = requires(Slice& slice, Slice& other) {
  typename Slice::CD;
  typename Slice::API;
  { slice.matchingKeys() } -> std::same_as<MatchingKeys>;
  { slice.diff() } -> std::convertible_to<std::shared_ptr<Diff>>;
  { slice.merge(other) } -> std::same_as<bool>;
};

}  // namespace tessary
