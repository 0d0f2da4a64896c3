#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tessary {

// The local names that running changes picked for files of theirs and have not yet made their
// own. A name is picked in one step (a search over the store's rows, then a look at the disk) and
// written into its row only after a server call; changes that run side by side, two downloads into
// one folder that map to the same name, would otherwise both see it free and take it. Searches run
// one at a time, under one lock, and each sees the names the others hold. The look at the disk runs
// outside that lock, with the name already held: it waits on the folder, which the other downloads'
// files are entering meanwhile. Safe from several threads.
class AssetNameClaims {
 public:
  using NameTaken = std::function<bool(const std::string&)>;
  // The search for a free name; `claimed` says whether another change holds a candidate.
  using Pick = std::function<std::string(const NameTaken& claimed)>;

  // One held name; given up when the claim ends.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

    const std::string& name() const { return name_; }

   private:
    friend class AssetNameClaims;
    Claim(AssetNameClaims& owner, std::optional<std::string> projectId, std::string name, std::string key);

    AssetNameClaims* owner_;
    std::optional<std::string> projectId_;
    std::string name_;
    std::string key_;
  };

  AssetNameClaims() = default;
  AssetNameClaims(const AssetNameClaims&) = delete;
  AssetNameClaims& operator=(const AssetNameClaims&) = delete;

  // Runs `pick` for an asset of the scope `projectId` (none: the scraps) and holds the name it
  // answers until the returned claim ends. A name that `takenOnDisk` then finds taken is given up,
  // and `pick` runs again with it counted as claimed, until it answers a name found free (or one it
  // answered before: a search that could not run answers its wanted name). Names are compared in
  // their canonical form, as the store compares them. What `pick` or `takenOnDisk` throws goes to
  // the caller, and nothing is held.
  Claim claim(const std::optional<std::string>& projectId, const Pick& pick, const NameTaken& takenOnDisk);

 private:
  using Key = std::pair<std::optional<std::string>, std::string>;

  void giveUp(const std::optional<std::string>& projectId, const std::string& key) noexcept;

  // Held across a whole pick, so no two picks overlap.
  std::mutex pickMutex_;
  // Guards held_, also for a claim that ends while another pick runs.
  std::mutex heldMutex_;
  // A multiset: a pick that could not search answers its wanted name, even one held already.
  std::multiset<Key> held_;
};

}  // namespace tessary
