#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/asset.h"
#include "foundation/packed_texts.h"

namespace tessary {

// The part the file URLs of one server list share (scheme, host and the folders before the file's
// own part), held once for all the records made from that list.
class SharedUrlPrefix {
 public:
  // The prefix for `url`: the one held when `url` starts with it; else the held one cut to what
  // both share, up to a "/", when that still names more than the scheme; else the folders of `url`
  // itself. None when `url` has no "/".
  std::shared_ptr<const std::string> prefixFor(std::string_view url);

 private:
  std::shared_ptr<const std::string> current_;
};

// A server asset as detection keeps it for a whole pass: its texts packed into one block, each file
// URL without the prefix it shares with the list's other URLs. Detection reads the id, the path,
// the hash and the version; a change gets the whole model back, made only for the records that
// need one.
class CompactServerAsset {
 public:
  CompactServerAsset(const Api::Assets::Models::Asset& asset, SharedUrlPrefix& urlPrefix);

  std::string_view assetId() const { return *texts_.at(kAssetId); }
  std::string_view filepath() const { return *texts_.at(kFilepath); }
  // The hash packed (packed_hash.h): detection compares it so.
  std::string_view packedOriginalHash() const { return *texts_.at(kOriginalHash); }
  std::string originalHash() const;
  std::int64_t currentVersion() const { return currentVersion_; }

  // The model it was made from, equal to it in every field.
  Api::Assets::Models::Asset model() const;

 private:
  // Then each file's type and URL (after the prefix, when it starts with it), then the tags.
  enum Text : std::size_t { kAssetId, kFilepath, kOriginalHash, kFirstFile };

  PackedTexts texts_;
  std::shared_ptr<const std::string> urlPrefix_;
  Api::Date uploadDate_;
  std::int64_t currentVersion_;
  std::uint32_t fileCount_;
  // Bit i: file i's URL starts with the prefix (only the first 32 files use it; a record has one
  // or two).
  std::uint32_t prefixedFiles_ = 0;
};

}  // namespace tessary
