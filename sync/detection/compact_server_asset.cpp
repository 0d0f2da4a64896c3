#include "sync/detection/compact_server_asset.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "sync/detection/packed_hash.h"

namespace tessary {

namespace {

// "scheme://" and one more character: a shorter shared part saves nothing worth a prefix.
bool namesMoreThanScheme(std::string_view prefix) {
  const std::size_t scheme = prefix.find("://");
  return scheme != std::string_view::npos && prefix.size() > scheme + 4;
}

// `text` up to and with its last "/", or nothing without one.
std::string_view throughLastSlash(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : text.substr(0, slash + 1);
}

}  // namespace

std::shared_ptr<const std::string> SharedUrlPrefix::prefixFor(std::string_view url) {
  if (current_ && url.starts_with(*current_)) return current_;
  if (current_) {
    std::size_t same = 0;
    while (same < current_->size() && same < url.size() && (*current_)[same] == url[same]) ++same;
    const std::string_view shared = throughLastSlash(url.substr(0, same));
    if (namesMoreThanScheme(shared)) {
      current_ = std::make_shared<const std::string>(shared);
      return current_;
    }
  }
  const std::string_view folders = throughLastSlash(url);
  if (folders.empty()) return nullptr;
  current_ = std::make_shared<const std::string>(folders);
  return current_;
}

CompactServerAsset::CompactServerAsset(const Api::Assets::Models::Asset& asset, SharedUrlPrefix& urlPrefix)
    : uploadDate_(asset.uploadDate),
      currentVersion_(asset.currentVersion),
      fileCount_(static_cast<std::uint32_t>(asset.files.size())) {
  // Most records have a file or two and few tags: their texts' list stays on the stack.
  const std::size_t count = kFirstFile + 2 * asset.files.size() + asset.tags.size();
  std::array<std::optional<std::string_view>, 12> few;
  std::vector<std::optional<std::string_view>> many(count <= few.size() ? 0 : count);
  const std::span<std::optional<std::string_view>> texts = many.empty() ? std::span(few).first(count) : std::span(many);
  std::size_t next = 0;
  const PackedHashText hash(asset.originalHash);
  for (const std::string_view text : {std::string_view(asset.assetId), std::string_view(asset.filepath), hash.view()}) {
    texts[next++] = text;
  }
  for (std::size_t index = 0; index < asset.files.size(); ++index) {
    const auto& file = asset.files[index];
    texts[next++] = file.type;
    std::string_view url = file.url;
    if (index < 32) {
      if (!urlPrefix_) urlPrefix_ = urlPrefix.prefixFor(url);
      if (urlPrefix_ && url.starts_with(*urlPrefix_)) {
        url.remove_prefix(urlPrefix_->size());
        prefixedFiles_ |= std::uint32_t{1} << index;
      }
    }
    texts[next++] = url;
  }
  for (const auto& tag : asset.tags) texts[next++] = tag;
  texts_ = PackedTexts(texts);
}

std::string CompactServerAsset::originalHash() const { return unpackedHash(packedOriginalHash()); }

Api::Assets::Models::Asset CompactServerAsset::model() const {
  Api::Assets::Models::Asset asset;
  asset.assetId = std::string(assetId());
  asset.originalHash = originalHash();
  asset.filepath = std::string(filepath());
  asset.uploadDate = uploadDate_;
  asset.currentVersion = currentVersion_;
  asset.files.reserve(fileCount_);
  for (std::size_t index = 0; index < fileCount_; ++index) {
    const std::size_t at = kFirstFile + 2 * index;
    std::string url = *texts_.text(at + 1);
    if (index < 32 && (prefixedFiles_ & (std::uint32_t{1} << index))) url.insert(0, *urlPrefix_);
    asset.files.push_back({*texts_.text(at), std::move(url)});
  }
  for (std::size_t at = kFirstFile + 2 * fileCount_; at < texts_.size(); ++at) asset.tags.push_back(*texts_.text(at));
  return asset;
}

}  // namespace tessary
