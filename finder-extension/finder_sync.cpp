#include "finder-extension/finder_sync.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/defaults_snapshot.h"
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
  readPublished(/*always=*/true);
}

void FinderSync::registerBadges() {
  for (const SyncStatus status : SyncStatus::allCases()) {
    // A status whose picture is missing gets no badge; setting it later shows nothing.
    if (const auto image = controller_.imageNamed(status.badgeSymbolName())) {
      controller_.setBadgeImage(*image, status.badgeLabel(), status.rawValue());
    }
  }
}

void FinderSync::readPublished(bool always) {
  const auto snapshot = defaults::DefaultsSnapshot::read(defaults_.file());
  readIdentity_ = snapshot.identity();
  followSelectedDirPath(snapshot.string(kSelectedDirPathKey), always);
  readUpdateTime_ = snapshot.date(kStatusDictUpdateTimeKey);
  std::shared_ptr<const StatusTable> statuses;
  if (auto table = snapshot.stringDictionary(kStatusDictKey)) {
    statuses = std::make_shared<const StatusTable>(std::move(*table));
  }
  {
    std::lock_guard lock(mutex_);
    statuses_.swap(statuses);
  }
  // The table replaced is released here, with no request waiting for the lock.
}

void FinderSync::followSelectedDirPath(const std::optional<std::string>& selectedDirPath, bool always) {
  std::optional<std::string> root;
  if (selectedDirPath) root = fileUrlText(*selectedDirPath);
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
  std::optional<std::string> identifier;
  {
    std::lock_guard lock(mutex_);
    if (rootSyncUrl_ == url) return;  // the sync folder itself has no badge
    if (statuses_) {
      if (const auto entry = statuses_->find(url); entry != statuses_->end()) identifier = entry->second;
    }
  }
  if (identifier) {
    if (Log::ext().takes(Log::Level::debug)) {
      Log::ext().debug("setting badge for url", {{"status", *identifier}, {"url", LogContext::url(url)}});
    }
    controller_.setBadgeIdentifier(*identifier, url);
    return;
  }
  Log::ext().notice("unknown status for url", LogContext::url(url));
  controller_.setBadgeIdentifier(kNotSyncedIdentifier, url);
}

void FinderSync::refreshBadges() {
  // The file is only ever replaced, so an unchanged identity means unchanged contents.
  if (fileIdentity(defaults_.file()) != readIdentity_) readPublished(/*always=*/false);
  rebadgeChangedEntries();
}

void FinderSync::rebadgeChangedEntries() {
  if (!readUpdateTime_ || *readUpdateTime_ == lastKnownBadgeUpdate_) return;
  // Without a dictionary of texts nothing is remembered, so a later one with the same time counts.
  // The dictionary is read by the thread that writes it.
  const auto statuses = statuses_;
  if (!statuses) return;
  std::vector<const StatusTable::value_type*> changed;
  for (const auto& entry : *statuses) {
    if (lastKnownBadgeDict_) {
      const auto known = lastKnownBadgeDict_->find(entry.first);
      if (known != lastKnownBadgeDict_->end() && known->second == entry.second) continue;
    }
    if (!isUrlText(entry.first)) continue;
    changed.push_back(&entry);
  }
  // In the order of the items' URLs, whatever the table's order.
  std::sort(changed.begin(), changed.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : changed) controller_.setBadgeIdentifier(entry->second, entry->first);
  lastKnownBadgeDict_ = statuses;
  lastKnownBadgeUpdate_ = *readUpdateTime_;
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
