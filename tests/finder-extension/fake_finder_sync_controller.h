#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finder-extension/finder_sync_controller.h"

namespace tessary::test {

// Records what the badge logic asks of its host. Pictures exist for every symbol except those in
// `missingImages`.
class FakeFinderSyncController final : public finder::FinderSyncController {
 public:
  struct Registration {
    std::string image;
    std::string label;
    std::string identifier;
    bool operator==(const Registration&) const = default;
  };
  // (identifier, url)
  using BadgeSet = std::pair<std::string, std::string>;

  std::set<std::string> missingImages;

  std::optional<finder::BadgeImage> imageNamed(std::string_view name) override {
    if (missingImages.contains(std::string(name))) return std::nullopt;
    return finder::BadgeImage{"picture of " + std::string(name)};
  }
  void setBadgeImage(const finder::BadgeImage& image, std::string_view label, std::string_view identifier) override {
    std::lock_guard lock(mutex_);
    registrations_.push_back({image.name, std::string(label), std::string(identifier)});
  }
  void setBadgeIdentifier(std::string_view identifier, const std::string& url) override {
    std::lock_guard lock(mutex_);
    badgesSet_.emplace_back(std::string(identifier), url);
  }
  void setDirectoryUrls(const std::set<std::string>& urls) override {
    std::lock_guard lock(mutex_);
    directoryUrls_.push_back(urls);
  }

  std::vector<Registration> registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
  }
  // Every badge set so far, and forgets them.
  std::vector<BadgeSet> takeBadgesSet() {
    std::lock_guard lock(mutex_);
    return std::exchange(badgesSet_, {});
  }
  // Every set of observed folders the host was given, in order.
  std::vector<std::set<std::string>> directoryUrls() const {
    std::lock_guard lock(mutex_);
    return directoryUrls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Registration> registrations_;
  std::vector<BadgeSet> badgesSet_;
  std::vector<std::set<std::string>> directoryUrls_;
};

}  // namespace tessary::test
