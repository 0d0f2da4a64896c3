#include "sync/folder_statuses.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace tessary {

FolderStatuses::FolderStatuses(std::pmr::memory_resource* resource)
    : names_(newNames(resource)), entries_(ByNameBytes{names_.get()}, resource) {}

FolderStatuses::NamesPointer FolderStatuses::newNames(std::pmr::memory_resource* resource) {
  Names* block = ResourceAllocator<Names>(resource).allocate(1);
  return NamesPointer(new (block) Names(ResourceAllocator<char>(resource)), NamesDeleter{resource});
}

void FolderStatuses::NamesDeleter::operator()(Names* names) const {
  names->~Names();
  ResourceAllocator<Names>(resource).deallocate(names, 1);
}

std::optional<FolderStatuses::Status> FolderStatuses::find(std::string_view name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

bool FolderStatuses::set(std::string_view name, Status status) {
  if (const auto found = entries_.find(name); found != entries_.end()) {
    if (found->second == status) return false;
    found->second = status;
    return true;
  }
  entries_.emplace(append(name), status);
  return true;
}

bool FolderStatuses::addUnlessPresent(std::string_view name, Status status) {
  if (entries_.contains(name)) return false;
  entries_.emplace(append(name), status);
  return true;
}

std::optional<FolderStatuses::Status> FolderStatuses::remove(std::string_view name) {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  const Status status = found->second;
  forgetBytes(found->first);
  entries_.erase(found);
  compactIfMostlyUnused();
  return status;
}

std::size_t FolderStatuses::removeIf(const std::function<bool(std::string_view name, Status status)>& drop) {
  const ByNameBytes order{names_.get()};
  std::size_t removed = 0;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (drop(order.text(entry->first), entry->second)) {
      forgetBytes(entry->first);
      entry = entries_.erase(entry);
      ++removed;
    } else {
      ++entry;
    }
  }
  if (removed > 0) compactIfMostlyUnused();
  return removed;
}

void FolderStatuses::forEach(const std::function<void(std::string_view name, Status status)>& visit) const {
  const ByNameBytes order{names_.get()};
  for (const auto& [span, status] : entries_) visit(order.text(span), status);
}

FolderStatuses::NameSpan FolderStatuses::append(std::string_view name) {
  constexpr std::size_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
  if (name.size() > kMaxBytes - names_->size()) throw std::length_error("FolderStatuses: names too long");
  const NameSpan span{static_cast<std::uint32_t>(names_->size()), static_cast<std::uint32_t>(name.size())};
  names_->append(name);
  return span;
}

void FolderStatuses::forgetBytes(NameSpan span) { unusedBytes_ += span.length; }

void FolderStatuses::compactIfMostlyUnused() {
  if (entries_.empty()) {
    names_->clear();
    names_->shrink_to_fit();
    unusedBytes_ = 0;
    return;
  }
  // Each copy follows at least as many removed bytes as it copies, so removals stay at a cost
  // that grows with what they remove.
  if (unusedBytes_ <= names_->size() / 2) return;
  std::pmr::memory_resource* resource = names_.get_deleter().resource;
  auto names = newNames(resource);
  names->reserve(names_->size() - unusedBytes_);
  Entries entries(ByNameBytes{names.get()}, resource);
  const ByNameBytes order{names_.get()};
  for (const auto& [span, status] : entries_) {
    const NameSpan moved{static_cast<std::uint32_t>(names->size()), span.length};
    names->append(order.text(span));
    // In order: each goes in at the end.
    entries.emplace_hint(entries.end(), moved, status);
  }
  names_ = std::move(names);
  entries_ = std::move(entries);
  unusedBytes_ = 0;
}

}  // namespace tessary
