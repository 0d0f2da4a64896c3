#pragma once

#include <memory>

#include "foundation/clock.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/detection/compact_server_asset.h"
#include "sync/detection/refused_server_items.h"
#include "sync/detection/unreadable_folders.h"
#include "sync/disk_item.h"
#include "sync/file_hash_cache.h"
#include "sync/sync_status_writer.h"
#include "sync/unmapped_server_names.h"

namespace tessary {

// What a slice decides with and hands on to the change it makes. The detector builds one per
// detection; a test builds one of its own parts. Each member must outlive the slices.
struct SliceContext {
  // The pass's store object, which the changes write through.
  std::shared_ptr<store::CoreData> store;
  // Content hashes for the local-change test.
  FileHashCache& hashes;
  // The time that store repairs stamp.
  Clock& clock;
  // What the changes run with.
  const ChangeServices& services;
  // Where an item found in step or held gets its status: the changes' own.
  SyncStatusWriter& statuses;
  // The file URL prefix the server records of one detection share.
  SharedUrlPrefix& fileUrlPrefix;
  // The folders the listing could not read; complete before any slice decides.
  const UnreadableFolders& unreadableFolders;
  // The new server names that need no mapping; complete before any slice decides.
  std::shared_ptr<const UnmappedServerNames> unmappedServerNames;
  // The server items the lists left out for their names; complete before any slice decides.
  std::shared_ptr<const RefusedServerItems> refusedServerItems = std::make_shared<RefusedServerItems>();

  // For an item found in step on all three sides: the status "Synced". A pass makes no change for
  // it, so no change would ever put right a status that a kill left stale or never wrote.
  void reportInStep(const DiskItem& item) const;
  // For an item held because it could be several server items: the status "SyncFailed".
  void reportHeld(const DiskItem& item) const;
};

}  // namespace tessary
