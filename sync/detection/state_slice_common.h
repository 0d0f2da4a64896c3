#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "sync/diff.h"
#include "sync/disk_item.h"
#include "sync/detection/matching_keys.h"
#include "sync/detection/slice_context.h"

namespace tessary {

// The records of one item from the three sources: the sync folder listing, the store and the
// server, at most one of each. Detection makes a slice per record read and merges the slices of one
// item; the slice then decides which change, if any, the item needs. Each record is held in a
// holder that may be empty (std::optional, std::unique_ptr): a slice type picks what it keeps.
template <typename DiskHolder, typename CDHolder, typename APIHolder>
class StateSliceCommon {
 public:
  using CD = std::remove_cvref_t<decltype(*std::declval<CDHolder>())>;
  using API = std::remove_cvref_t<decltype(*std::declval<APIHolder>())>;

  StateSliceCommon(const SliceContext& context, DiskHolder disk, CDHolder cd, APIHolder api)
      : context(context), disk(std::move(disk)), cd(std::move(cd)), api(std::move(api)) {}
  virtual ~StateSliceCommon() = default;
  StateSliceCommon(const StateSliceCommon&) = delete;
  StateSliceCommon& operator=(const StateSliceCommon&) = delete;

  // What the slice decides with; it gives the changes their store object and services.
  const SliceContext& context;
  DiskHolder disk;
  CDHolder cd;
  APIHolder api;

  // The item's change, or none. Computed on the first read and kept, so every reader (the change
  // list, the slices of the project's files) gets the same object.
  const std::shared_ptr<Diff>& diff() {
    if (!diffComputed_) {
      diff_ = computeDiff();
      diffComputed_ = true;
    }
    return diff_;
  }

  // Writes the slice's keys into `keys` (every key it has none of absent).
  virtual void writeMatchingKeys(MatchingKeyTexts& keys) const = 0;
  // The same keys as texts of their own.
  MatchingKeys matchingKeys() const {
    MatchingKeyTexts keys;
    writeMatchingKeys(keys);
    return keys.owned();
  }

  // Set by the rule for colliding names (NameCollisions): the local item could belong to several
  // server items and its content chose none, so it is held; or the server item is one a held item
  // could belong to, so it is not downloaded under another name meanwhile.
  enum class Collision : std::uint8_t { none, held, claimedByHeldItem };
  Collision collision() const { return collision_; }
  void setCollision(Collision collision) { collision_ = collision; }
  // A held item: no change for it (nor, for a folder, for its files).
  bool held() const { return collision_ == Collision::held; }
  // A server item without a row that a held item could be: not downloaded while nothing else took
  // it.
  bool waitsForHeldItem() const { return collision_ == Collision::claimedByHeldItem && !disk && !cd; }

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

 public:
  // Where the matcher that holds the slice keeps it in its list (SliceMatcher); set when it is
  // added there. Beside the small fields below, in room the layout leaves free.
  std::uint32_t matcherSlot = UINT32_MAX;
  // For a file's slice: set before the decisions when the hash cache holds the listed file's hash
  // and it is the row's, so the local-change test need not ask for it again.
  bool listedContentIsRows = false;

 private:
  bool diffComputed_ = false;
  Collision collision_ = Collision::none;
  std::shared_ptr<Diff> diff_;
};

// What the matcher needs of a slice type.
template <typename Slice>
concept StateSliceProtocol = requires(Slice& slice, Slice& other) {
  typename Slice::CD;
  typename Slice::API;
  { slice.matchingKeys() } -> std::same_as<MatchingKeys>;
  slice.writeMatchingKeys(std::declval<MatchingKeyTexts&>());
  { slice.diff() } -> std::convertible_to<std::shared_ptr<Diff>>;
  { slice.merge(other) } -> std::same_as<bool>;
};

}  // namespace tessary
