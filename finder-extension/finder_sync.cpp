#include "finder-extension/finder_sync.h"

#include <cctype>
#include <string_view>

#include "foundation/extension_log.h"
#include "foundation/file_url.h"
#include "foundation/log_context.h"
#include "foundation/sync_status.h"

namespace tessary::finder {

namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Whether `text` reads as an absolute URL: a scheme, then only printable characters without
// blanks, every "%" starting an escape of two hexadecimal digits.
bool isUrlText(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (const char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (c == '%' && (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))) return false;
  }
  return true;
}

}  // namespace

FinderSync::FinderSync(FinderSyncController& controller, const defaults::DefaultsSuite& defaults, Clock& clock)
    : controller_(controller), defaults_(defaults), updateTimer_(kRefreshIntervalSeconds, clock) {
  updateTimer_.setEventHandler([this] { refreshBadges(); });
  registerBadges();
  followSelectedDirPath(/*always=*/true);
}

void FinderSync::registerBadges() {
  for (const SyncStatus status : SyncStatus::allCases()) {
    // A status whose picture is missing gets no badge; setting it later shows nothing.
    if (const auto image = controller_.imageNamed(status.badgeSymbolName())) {
      controller_.setBadgeImage(*image, status.badgeLabel(), status.rawValue());
    }
  }
}

void FinderSync::followSelectedDirPath(bool always) {
  std::optional<std::string> root;
  if (const auto path = defaults_.string(kSelectedDirPathKey)) root = fileUrlText(*path);
  {
    std::lock_guard lock(mutex_);
    if (!always && root == rootSyncUrl_) return;
    rootSyncUrl_ = root;
  }
  if (root) {
    Log::ext().info("Using finder sync root url", LogContext::url(*root));
    controller_.setDirectoryUrls({*root});
  } else {
    controller_.setDirectoryUrls({});
  }
}

void FinderSync::beginObservingDirectoryAtUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  observedUrls_.insert(url);
  updateTimer_.resume();  // does nothing when it runs already
}

void FinderSync::endObservingDirectoryAtUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  observedUrls_.erase(url);
  // Polls only while the host shows a folder.
  if (observedUrls_.empty()) updateTimer_.suspend();
}

void FinderSync::requestBadgeIdentifierForUrl(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    if (rootSyncUrl_ == url) return;  // the sync folder itself has no badge
  }
  const auto statuses = defaults_.stringDictionary(kStatusDictKey);
  if (statuses) {
    if (const auto entry = statuses->find(url); entry != statuses->end()) {
      Log::ext().debug("setting badge for url", {{"status", entry->second}, {"url", LogContext::url(url)}});
      controller_.setBadgeIdentifier(entry->second, url);
      return;
    }
  }
  Log::ext().notice("unknown status for url", LogContext::url(url));
  controller_.setBadgeIdentifier(kNotSyncedIdentifier, url);
}

void FinderSync::refreshBadges() {
  followSelectedDirPath(/*always=*/false);

  const auto updateTime = defaults_.date(kStatusDictUpdateTimeKey);
  if (!updateTime || *updateTime == lastKnownBadgeUpdate_) return;
  // Without a dictionary of texts nothing is remembered, so the next tick tries again.
  const auto statuses = defaults_.stringDictionary(kStatusDictKey);
  if (!statuses) return;
  for (const auto& [url, identifier] : *statuses) {
    const auto known = lastKnownBadgeDict_.find(url);
    if (known != lastKnownBadgeDict_.end() && known->second == identifier) continue;
    if (!isUrlText(url)) continue;
    controller_.setBadgeIdentifier(identifier, url);
  }
  lastKnownBadgeDict_ = *statuses;
  lastKnownBadgeUpdate_ = *updateTime;
}

std::set<std::string> FinderSync::observedUrls() const {
  std::lock_guard lock(mutex_);
  return observedUrls_;
}

std::optional<std::string> FinderSync::rootSyncUrl() const {
  std::lock_guard lock(mutex_);
  return rootSyncUrl_;
}

}  // namespace tessary::finder
