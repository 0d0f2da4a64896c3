#pragma once

#include <string>

namespace tessary::finder {

// What the hosting file manager calls. Making the object is the fourth entry point (start-up).
// The host may call from any thread, also several at once.
class FinderSyncEntryPoints {
 public:
  virtual ~FinderSyncEntryPoints() = default;

  // The file manager starts showing the folder `url`.
  virtual void beginObservingDirectoryAtUrl(const std::string& url) = 0;
  // The file manager stops showing the folder `url`.
  virtual void endObservingDirectoryAtUrl(const std::string& url) = 0;
  // The file manager wants the badge of the item `url`; the answer comes as
  // FinderSyncController::setBadgeIdentifier, not as a result.
  virtual void requestBadgeIdentifierForUrl(const std::string& url) = 0;
};

}  // namespace tessary::finder
