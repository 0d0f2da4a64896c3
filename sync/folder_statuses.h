#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include <absl/container/btree_map.h>

#include "sync/resource_allocator.h"

namespace tessary {

// The status entries of the items directly in one folder, ordered by name, for dictionaries of
// a hundred thousand items: the names lie one after another in one block of bytes, and an entry
// takes 12 bytes beside its name instead of a string, a tree node and a heap block of its own. A
// status is a number the owner gives meaning to. Bytes of removed names are given back once they
// outweigh the names still held. Its memory comes from a resource, which a dictionary shares among
// its folders.
class FolderStatuses {
 public:
  using Status = std::uint32_t;
  using Names = std::basic_string<char, std::char_traits<char>, ResourceAllocator<char>>;

  // `resource` must outlive the folder.
  explicit FolderStatuses(std::pmr::memory_resource* resource = std::pmr::new_delete_resource());
  FolderStatuses(FolderStatuses&&) noexcept = default;
  FolderStatuses& operator=(FolderStatuses&&) noexcept = default;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  std::optional<Status> find(std::string_view name) const;
  // Gives `name` the status; answers whether that changed anything.
  bool set(std::string_view name, Status status);
  // Adds the entry unless `name` has one already; answers whether it added it.
  bool addUnlessPresent(std::string_view name, Status status);
  // Answers the removed entry's status, none when there was none.
  std::optional<Status> remove(std::string_view name);
  // Removes each entry for which `drop` answers true; answers how many it removed.
  std::size_t removeIf(const std::function<bool(std::string_view name, Status status)>& drop);
  // Every entry, in the order of the names' bytes.
  void forEach(const std::function<void(std::string_view name, Status status)>& visit) const;

 private:
  // Where a name lies in the block.
  struct NameSpan {
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct ByNameBytes {
    using is_transparent = void;
    // The block itself, not its bytes: they move when it grows.
    const Names* names;
    std::string_view text(NameSpan span) const { return std::string_view(*names).substr(span.offset, span.length); }
    bool operator()(NameSpan a, NameSpan b) const { return text(a) < text(b); }
    bool operator()(NameSpan a, std::string_view b) const { return text(a) < b; }
    bool operator()(std::string_view a, NameSpan b) const { return a < text(b); }
  };
  using Entries =
      absl::btree_map<NameSpan, Status, ByNameBytes, ResourceAllocator<std::pair<const NameSpan, Status>>>;
  // Gives the names' block back to the resource it came from.
  struct NamesDeleter {
    std::pmr::memory_resource* resource;
    void operator()(Names* names) const;
  };
  using NamesPointer = std::unique_ptr<Names, NamesDeleter>;

  static NamesPointer newNames(std::pmr::memory_resource* resource);

  NameSpan append(std::string_view name);
  void forgetBytes(NameSpan span);
  void compactIfMostlyUnused();

  // Not inside the object, so that the order's pointer to it stays good when the folder moves.
  NamesPointer names_;
  std::size_t unusedBytes_ = 0;
  Entries entries_;
};

}  // namespace tessary
