#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "finder-extension/nautilus/nautilus_extension_api.h"

#include "finder-extension/finder_sync.h"
#include "finder-extension/finder_sync_controller.h"
#include "foundation/defaults_suite.h"

namespace tessary::finder {

// Hosts the badge logic in Nautilus. Nautilus asks for an item's extension info when it shows the
// item (updateFileInfo); the host asks FinderSync for the item's badge and adds that badge's emblem.
// A badge set later by FinderSync's timer makes Nautilus ask again for the item, so the new emblem
// shows. A folder counts as shown while Nautilus holds an item of it: the first item begins
// observing the folder, the release of the last one ends it. Every shown folder is reported, not
// only those below the sync folder, so that FinderSync's timer runs, and notices a new sync folder,
// whenever Nautilus shows anything; badges are asked for only below the observed folders.
//
// updateFileInfo and the item bookkeeping run on Nautilus's main thread; the controller's
// operations may come from FinderSync's timer thread and hand their Nautilus work to the main loop.
class NautilusBadgeHost final : public FinderSyncController {
 public:
  // `dataFolders` are searched for the emblems' icons. `defaults` must outlive the host.
  NautilusBadgeHost(std::vector<std::filesystem::path> dataFolders, const defaults::DefaultsSuite& defaults);
  ~NautilusBadgeHost() override;

  NautilusBadgeHost(const NautilusBadgeHost&) = delete;
  NautilusBadgeHost& operator=(const NautilusBadgeHost&) = delete;

  // Main thread: adds the item's emblem, if it has a badge.
  void updateFileInfo(NautilusFileInfo* file);

  std::optional<BadgeImage> imageNamed(std::string_view name) override;
  void setBadgeImage(const BadgeImage& image, std::string_view label, std::string_view identifier) override;
  void setBadgeIdentifier(std::string_view identifier, const std::string& url) override;
  void setDirectoryUrls(const std::set<std::string>& urls) override;

 private:
  struct ShownItem {
    std::string url;
    std::string folderUrl;
  };

  void track(NautilusFileInfo* file, const std::string& url, const std::string& folderUrl);
  static void itemReleased(gpointer host, GObject* file);
  bool isObservedLocked(const std::string& url) const;
  // Any thread: has the main loop ask Nautilus again for the items' info.
  void scheduleInvalidation(std::string url);
  void scheduleInvalidationOfAll();
  static gboolean invalidateOnMainThread(gpointer host);

  std::vector<std::filesystem::path> dataFolders_;

  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> emblemByIdentifier_;
  std::unordered_map<std::string, std::string> badgeByUrl_;
  std::set<std::string> directoryUrls_;
  // The item whose badge request runs now: its answer needs no new request.
  std::string urlInRequest_;
  std::set<std::string> urlsToInvalidate_;
  bool invalidateAll_ = false;
  guint invalidationSource_ = 0;

  // Main thread only.
  std::unordered_map<GObject*, ShownItem> shownItems_;
  std::unordered_map<std::string, NautilusFileInfo*> itemByUrl_;
  std::map<std::string, int> shownItemsByFolder_;

  // Made last and destroyed first: its timer calls the members above.
  std::unique_ptr<FinderSync> finderSync_;
};

}  // namespace tessary::finder
