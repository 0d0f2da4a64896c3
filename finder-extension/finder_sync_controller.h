#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessary::finder {

// A badge picture as the host knows it (for Nautilus: the name of an emblem of our icon theme).
struct BadgeImage {
  std::string name;

  bool operator==(const BadgeImage&) const = default;
};

// What the badge logic asks of the file manager hosting it. Items and folders are named by their
// file URL text, made with fileUrlText from the item's path, the same key the app's status writer
// uses. May be called from the refresh timer's thread as well as from the host's own calls.
class FinderSyncController {
 public:
  virtual ~FinderSyncController() = default;

  // The picture named `name` (a badge symbol name); none when the host has no such picture.
  virtual std::optional<BadgeImage> imageNamed(std::string_view name) = 0;
  // Registers `identifier` as a badge showing `image` with `label`.
  virtual void setBadgeImage(const BadgeImage& image, std::string_view label, std::string_view identifier) = 0;
  // Shows the badge `identifier` on the item `url` until another badge is set for it.
  virtual void setBadgeIdentifier(std::string_view identifier, const std::string& url) = 0;
  // The folders whose items (and the folders themselves) get badges.
  virtual void setDirectoryUrls(const std::set<std::string>& urls) = 0;
};

}  // namespace tessary::finder
