#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/packed_texts.h"
#include "store/cd_asset_read_only.h"

namespace tessary {

// An asset row as detection keeps it for a whole pass: the snapshot's texts packed into one block.
// Detection reads a few of them; a change gets the whole snapshot back, made only for the rows that
// need one.
class CompactAssetRow {
 public:
  explicit CompactAssetRow(const store::CDAssetReadOnly& row);

  std::optional<std::string_view> systemFileId() const { return texts_.at(kSystemFileId); }
  std::optional<std::string_view> apiFilePath() const { return texts_.at(kApiFilePath); }
  std::optional<std::string_view> apiAssetId() const { return texts_.at(kApiAssetId); }
  // The hash packed (packed_hash.h): detection compares it so.
  std::optional<std::string_view> packedOriginalHash() const { return texts_.at(kApiOriginalHash); }
  std::optional<std::string> apiOriginalHash() const;
  std::optional<std::string_view> lastSyncDate() const { return texts_.at(kLastSyncDate); }
  std::int64_t apiCurrentVersion() const { return apiCurrentVersion_; }

  // The snapshot it was made from, equal to it in every field.
  store::CDAssetReadOnly snapshot() const;

 private:
  // The texts detection reads come first: a text is found by walking the ones before it.
  enum Text : std::size_t {
    kSystemFileId,
    kApiFilePath,
    kApiAssetId,
    kApiOriginalHash,
    kLastSyncDate,
    kEntityName,
    kApiProjectId,
    kApiTags,
    kApiUserId,
    kSyncStatus,
  };

  PackedTexts texts_;
  std::int64_t rowId_;
  std::int64_t apiCurrentVersion_;
};

}  // namespace tessary
