/*
 * Adds Nautilus emblems for badges by asking FinderSync from inside updateFileInfo and reading
 * back the identifier that setBadgeIdentifier stored, if the answer came before the request
 * returned. Main-thread maps follow which objects Nautilus holds, through weak references, and
 * count them per folder to begin and end observing that folder. Answers from other threads go into
 * mutex-guarded maps and are gathered into one idle callback. That callback invalidates the items
 * so Nautilus calls updateFileInfo again. urlInRequest_ marks the request in flight, so its own
 * answer schedules nothing.
 */
#include "finder-extension/nautilus/nautilus_badge_host.h"

#include <utility>

#include "finder-extension/badge_emblems.h"
#include "finder-extension/folder_url.h"
#include "foundation/file_url.h"

namespace tessary::finder {

namespace {

// Lets the path string from g_file_get_path be freed with g_free on every return path.
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// The item's local path; none for items that are not local files (trash, network places).
std::optional<std::filesystem::path> localPath(NautilusFileInfo* file) {
  GFile* location = nautilus_file_info_get_location(file);
  if (!location) return std::nullopt;
  GText path(g_file_get_path(location));
  // The location is owned here and is released as soon as its path has been taken.
  g_object_unref(location);
  // Locations with no local path give null here.
  if (!path) return std::nullopt;
  return std::filesystem::path(path.get());
}

}  // namespace

// FinderSync gets *this and may call back, so it is made in the body, after every other member is
// ready.
NautilusBadgeHost::NautilusBadgeHost(std::vector<std::filesystem::path> dataFolders,
                                     const defaults::DefaultsSuite& defaults)
    : dataFolders_(std::move(dataFolders)) {
  finderSync_ = std::make_unique<FinderSync>(*this, defaults);
}

// The order matters: the timer stops first, then a pending idle callback is removed so it never
// runs on a freed host, then the weak references are dropped so itemReleased is not called on it.
NautilusBadgeHost::~NautilusBadgeHost() {
  finderSync_.reset();  // no more calls from its timer
  if (invalidationSource_ != 0) g_source_remove(invalidationSource_);
  for (const auto& [file, item] : shownItems_) g_object_weak_unref(file, itemReleased, this);
}

void NautilusBadgeHost::updateFileInfo(NautilusFileInfo* file) {
  const auto path = localPath(file);
  if (!path) return;
  const std::string url = fileUrlText(*path);
  track(file, url, fileUrlText(path->parent_path()));

  {
    std::lock_guard lock(mutex_);
    if (!isObservedLocked(url)) return;
    // The old badge is dropped first, so an item whose answer does not come during the request
    // shows no emblem.
    badgeByUrl_.erase(url);
    urlInRequest_ = url;
  }
  // The mutex is not held here because FinderSync may call setBadgeIdentifier, which locks it.
  finderSync_->requestBadgeIdentifierForUrl(url);
  std::string emblem;
  {
    std::lock_guard lock(mutex_);
    urlInRequest_.clear();
    if (const auto badge = badgeByUrl_.find(url); badge != badgeByUrl_.end()) {
      // An identifier without a registered picture shows nothing.
      if (const auto found = emblemByIdentifier_.find(badge->second); found != emblemByIdentifier_.end()) {
        emblem = found->second;
      }
    }
  }
  // The emblem is added after the lock is released.
  if (!emblem.empty()) nautilus_file_info_add_emblem(file, emblem.c_str());
}

// itemByUrl_ keeps the latest object for a url. shownItems_ is keyed by object, so a repeated
// update of one object adds no second weak reference and no second count.
void NautilusBadgeHost::track(NautilusFileInfo* file, const std::string& url, const std::string& folderUrl) {
  auto* object = G_OBJECT(file);
  itemByUrl_[url] = file;
  if (shownItems_.contains(object)) return;
  shownItems_.emplace(object, ShownItem{url, folderUrl});
  g_object_weak_ref(object, itemReleased, this);
  if (++shownItemsByFolder_[folderUrl] == 1) finderSync_->beginObservingDirectoryAtUrl(folderUrl);
}

// Runs when Nautilus drops the object. The url entry is erased only if it still points at this
// object, since a newer object for the same url may have replaced it.
void NautilusBadgeHost::itemReleased(gpointer data, GObject* file) {
  auto* host = static_cast<NautilusBadgeHost*>(data);
  const auto found = host->shownItems_.find(file);
  if (found == host->shownItems_.end()) return;
  const ShownItem item = std::move(found->second);
  host->shownItems_.erase(found);
  if (const auto current = host->itemByUrl_.find(item.url);
      current != host->itemByUrl_.end() && G_OBJECT(current->second) == file) {
    host->itemByUrl_.erase(current);
  }
  if (--host->shownItemsByFolder_[item.folderUrl] == 0) {
    // Erasing the entry makes the folder's next item count from 1 and begin observing again.
    host->shownItemsByFolder_.erase(item.folderUrl);
    host->finderSync_->endObservingDirectoryAtUrl(item.folderUrl);
  }
}

// The caller holds mutex_. With no directory urls, nothing is observed.
bool NautilusBadgeHost::isObservedLocked(const std::string& url) const {
  for (const auto& folder : directoryUrls_) {
    if (isAtOrBelowFolder(url, folder)) return true;
  }
  return false;
}

std::optional<BadgeImage> NautilusBadgeHost::imageNamed(std::string_view name) {
  // A name whose icon is in none of the data folders gets no image.
  if (!findEmblemIcon(name, dataFolders_)) return std::nullopt;
  return BadgeImage{emblemName(name)};
}

void NautilusBadgeHost::setBadgeImage(const BadgeImage& image, std::string_view /*label*/,
                                      std::string_view identifier) {
  // Nautilus shows emblems without a label.
  std::lock_guard lock(mutex_);
  // A later registration of the same identifier replaces its emblem.
  emblemByIdentifier_.insert_or_assign(std::string(identifier), image.name);
}

void NautilusBadgeHost::setBadgeIdentifier(std::string_view identifier, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    badgeByUrl_.insert_or_assign(url, std::string(identifier));
    // On any other thread, or for another url, Nautilus is made to ask again.
    if (url == urlInRequest_) return;  // the request that runs adds the emblem itself
  }
  scheduleInvalidation(url);
}

void NautilusBadgeHost::setDirectoryUrls(const std::set<std::string>& urls) {
  {
    std::lock_guard lock(mutex_);
    directoryUrls_ = urls;
  }
  // Items that left or entered the observed folders lose or get their emblems.
  scheduleInvalidationOfAll();
}

// A nonzero invalidationSource_ means a callback is already pending and will take this url too.
void NautilusBadgeHost::scheduleInvalidation(std::string url) {
  std::lock_guard lock(mutex_);
  urlsToInvalidate_.insert(std::move(url));
  // One main-loop call takes every item set meanwhile, however many a refresh sets.
  if (invalidationSource_ == 0) invalidationSource_ = g_idle_add(invalidateOnMainThread, this);
}

void NautilusBadgeHost::scheduleInvalidationOfAll() {
  std::lock_guard lock(mutex_);
  invalidateAll_ = true;
  if (invalidationSource_ == 0) invalidationSource_ = g_idle_add(invalidateOnMainThread, this);
}

// Takes and clears the pending work under the lock and zeroes the source id, so later calls
// schedule a new callback.
gboolean NautilusBadgeHost::invalidateOnMainThread(gpointer data) {
  auto* host = static_cast<NautilusBadgeHost*>(data);
  std::set<std::string> urls;
  bool all = false;
  {
    std::lock_guard lock(host->mutex_);
    urls.swap(host->urlsToInvalidate_);
    std::swap(all, host->invalidateAll_);
    host->invalidationSource_ = 0;
  }
  // Only items Nautilus holds now: any other is asked for when it is shown.
  std::vector<NautilusFileInfo*> files;
  // A full invalidation covers every held item, including those also listed by url.
  if (all) {
    for (const auto& [url, file] : host->itemByUrl_) files.push_back(file);
  } else {
    for (const auto& url : urls) {
      if (const auto found = host->itemByUrl_.find(url); found != host->itemByUrl_.end()) {
        files.push_back(found->second);
      }
    }
  }
  // Invalidating may make Nautilus call updateFileInfo, which changes the maps above.
  for (auto* file : files) g_object_ref(file);
  for (auto* file : files) {
    nautilus_file_info_invalidate_extension_info(file);
    g_object_unref(file);
  }
  // The callback runs once per scheduling.
  return G_SOURCE_REMOVE;
}

}  // namespace tessary::finder
