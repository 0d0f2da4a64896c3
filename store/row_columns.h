#pragma once

#include <optional>
#include <string>

#include "foundation/unicode_text.h"
#include "store/entity_table.h"
#include "store/row_filter.h"

// The columns store queries filter on, each with the row member that holds its value.
namespace tessary::store::columns {

// The case-folded canonical name that the table keeps beside the row's name.
template <HasFoldedName Row>
constexpr TextColumn<Row> foldedName{EntityTable<Row>::foldedNameColumn,
                                     [](const Row& row) -> std::optional<std::string> {
                                       const auto& name = EntityTable<Row>::nameOf(row);
                                       if (!name) return std::nullopt;
                                       return caseFoldedText(*name);
                                     }};

namespace asset {
constexpr TextColumn<CDAsset> userId{"apiUserId", [](const CDAsset& row) { return row.apiUserId; }};
constexpr TextColumn<CDAsset> projectId{"apiProjectId", [](const CDAsset& row) { return row.apiProjectId; }};
constexpr TextColumn<CDAsset> assetId{"apiAssetId", [](const CDAsset& row) { return row.apiAssetId; }};
}  // namespace asset

namespace project {
constexpr TextColumn<CDProject> userId{"apiUserId", [](const CDProject& row) { return row.apiUserId; }};
}  // namespace project

namespace userInfo {
constexpr TextColumn<CDUserInfo> id{"id", [](const CDUserInfo& row) { return row.id; }};
}  // namespace userInfo

}  // namespace tessary::store::columns
