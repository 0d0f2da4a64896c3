#pragma once

#include <concepts>
#include <optional>
#include <string_view>

#include "store/cd_asset.h"
#include "store/cd_asset_read_only.h"
#include "store/cd_project.h"
#include "store/cd_project_read_only.h"
#include "store/cd_user_info.h"
#include "store/cd_user_info_read_only.h"
#include "store/fetch_result.h"
#include "store/managed_object_id.h"

namespace tessary::store {

// What every row snapshot offers: its row class, its entity's name, the id of its row and the two
// builders (from a dictionary-result fetch and from a row object).
template <typename Snapshot>
concept CDReadOnly = requires(const Snapshot& snapshot, const FetchResult& fetchResult,
                              const typename Snapshot::CD& managedObject) {
  typename Snapshot::CD;
  { Snapshot::entityName } -> std::convertible_to<std::string_view>;
  { snapshot.managedObjectId } -> std::convertible_to<ManagedObjectId>;
  { Snapshot::fromFetchResult(fetchResult) } -> std::same_as<std::optional<Snapshot>>;
  { Snapshot::fromManagedObject(managedObject) } -> std::same_as<std::optional<Snapshot>>;
};

static_assert(CDReadOnly<CDAssetReadOnly>);
static_assert(CDReadOnly<CDProjectReadOnly>);
static_assert(CDReadOnly<CDUserInfoReadOnly>);

}  // namespace tessary::store
