#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/btree_map.h>

#include "sync/folder_statuses.h"

namespace tessary {

// The "StatusDict" entries in memory: a status text for each key (an item's file URL text),
// compact enough for a hundred thousand items. A key is kept as its folder's text (up to and with
// its last "/"), held once for all the items of that folder, and its own name; a status as a number
// for its text, so that texts this app does not write, read from the file, stay as they were. A
// folder's entries together with those of everything below it are one run of folders, so that
// removing or moving them costs what they hold, not the whole dictionary. The dictionary lives as
// long as the app and grows during passes: its folders' blocks come from a pool of its own, a few
// large blocks, so that they do not end up spread over (and keep in memory) the pages of all the
// short-lived blocks a pass freed. The pool keeps the most the dictionary held, for its later
// entries. Not synchronised: its owner serialises the calls.
class StatusDictionary {
 public:
  StatusDictionary();
  StatusDictionary(StatusDictionary&&) noexcept = default;
  StatusDictionary& operator=(StatusDictionary&& other) noexcept;

  std::optional<std::string_view> find(std::string_view key) const;
  // Gives `key` the status text; answers whether that changed anything.
  bool set(std::string_view key, std::string_view status);

  // Removes the entry at `key` and those of everything below it (keys starting with key "/");
  // answers how many it removed.
  std::size_t removeAtOrBelow(std::string_view key);
  // Moves the entry at `from` and those below it to the same places below `to`; an entry already
  // at a new place stays. Answers whether it took any entry.
  bool moveAtOrBelow(std::string_view from, std::string_view to);
  // Removes each entry whose key `keeps` does not keep; answers how many it removed.
  std::size_t keepOnly(const std::function<bool(std::string_view key)>& keeps);

  // Every entry with its whole key, in no particular order.
  void forEach(const std::function<void(std::string_view key, std::string_view status)>& visit) const;

 private:
  using FolderText = FolderStatuses::Names;
  using Folders = absl::btree_map<FolderText, FolderStatuses, std::less<>,
                                  ResourceAllocator<std::pair<const FolderText, FolderStatuses>>>;

  // The folder the last set() found or made. Items are mostly set folder after folder, and a look-up
  // in the tree compares long texts that share most of their bytes. Forgotten by every change to
  // the tree, which may move its values, and never taken along by a copy.
  struct LastFolder {
    LastFolder() = default;
    LastFolder(const LastFolder&) {}
    LastFolder& operator=(const LastFolder&) {
      forget();
      return *this;
    }
    void forget() { entries = nullptr; }
    std::string text;
    FolderStatuses* entries = nullptr;
  };

  // The entries of the folder with this text, made when it has none.
  FolderStatuses& folderToSet(std::string_view folderText);

  FolderStatuses::Status statusNumber(std::string_view text);
  // The run of folders whose texts start with key "/": those of every entry below `key`.
  std::pair<Folders::iterator, Folders::iterator> foldersBelow(std::string_view key);
  // Removes the entry at `key` itself, not those below it; answers its status.
  std::optional<FolderStatuses::Status> removeOwnEntry(std::string_view key);

  // Declared before what it holds; on the heap, so that it stays where the folders' allocators
  // point when the dictionary moves.
  std::unique_ptr<std::pmr::unsynchronized_pool_resource> pool_;
  Folders folders_;
  LastFolder lastFolder_;
  // Indexed by the status's number: first the statuses this app writes, then any other text read.
  std::vector<std::string> statusTexts_;
};

}  // namespace tessary
