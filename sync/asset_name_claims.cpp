#include "sync/asset_name_claims.h"

#include <set>

#include "foundation/unicode_text.h"

namespace tessary {

AssetNameClaims::Claim::Claim(AssetNameClaims& owner, std::optional<std::string> projectId, std::string name,
                              std::string key)
    : owner_(&owner), projectId_(std::move(projectId)), name_(std::move(name)), key_(std::move(key)) {}

AssetNameClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      projectId_(std::move(other.projectId_)),
      name_(std::move(other.name_)),
      key_(std::move(other.key_)) {}

AssetNameClaims::Claim::~Claim() {
  if (owner_) owner_->giveUp(projectId_, key_);
}

AssetNameClaims::Claim AssetNameClaims::claim(const std::optional<std::string>& projectId, const Pick& pick,
                                              const NameTaken& takenOnDisk) {
  std::set<std::string> foundOnDisk;
  for (;;) {
    std::optional<Claim> held;
    {
      const std::lock_guard picking(pickMutex_);
      const NameTaken claimed = [&](const std::string& candidate) {
        if (foundOnDisk.contains(candidate)) return true;
        const std::lock_guard lock(heldMutex_);
        return held_.contains(Key(projectId, canonicalText(candidate)));
      };
      std::string name = pick(claimed);
      std::string key = canonicalText(name);
      const std::lock_guard lock(heldMutex_);
      held_.emplace(projectId, key);
      held.emplace(Claim(*this, projectId, std::move(name), std::move(key)));
    }
    // Looked at with the name held, so no other pick takes it meanwhile.
    if (foundOnDisk.contains(held->name()) || !takenOnDisk(held->name())) return std::move(*held);
    foundOnDisk.insert(held->name());
  }
}

void AssetNameClaims::giveUp(const std::optional<std::string>& projectId, const std::string& key) noexcept {
  const std::lock_guard lock(heldMutex_);
  const auto held = held_.find(Key(projectId, key));
  if (held != held_.end()) held_.erase(held);
}

}  // namespace tessary
