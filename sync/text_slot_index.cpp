#include "sync/text_slot_index.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace tessary {

namespace {

// An entry's head: its slot, then its text's length.
constexpr std::size_t kSlotBytes = sizeof(TextSlotIndex::Slot);
constexpr std::size_t kHeadBytes = kSlotBytes + sizeof(std::uint32_t);

std::uint32_t readNumber(const std::string& block, std::size_t at) {
  std::uint32_t number = 0;
  std::memcpy(&number, block.data() + at, sizeof number);
  return number;
}

void writeNumber(std::string& block, std::size_t at, std::uint32_t number) {
  std::memcpy(block.data() + at, &number, sizeof number);
}

}  // namespace

std::string_view TextSlotIndex::EntryText::text(Entry entry) const {
  return std::string_view(*block).substr(entry + kHeadBytes, readNumber(*block, entry + kSlotBytes));
}

TextSlotIndex::TextSlotIndex()
    : block_(std::make_unique<std::string>()), entries_(0, EntryHash{{block_.get()}}, EntryEqual{{block_.get()}}) {}

void TextSlotIndex::reserve(std::size_t keys) { entries_.reserve(keys); }

std::optional<TextSlotIndex::Entry> TextSlotIndex::find(std::string_view key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  return *found;
}

TextSlotIndex::Entry TextSlotIndex::add(std::string_view key, Slot slot) {
  if (key.size() + kHeadBytes > std::numeric_limits<std::uint32_t>::max() - block_->size()) {
    throw std::length_error("TextSlotIndex: keys too long");
  }
  const auto entry = static_cast<Entry>(block_->size());
  block_->resize(block_->size() + kHeadBytes);
  writeNumber(*block_, entry, slot);
  writeNumber(*block_, entry + kSlotBytes, static_cast<std::uint32_t>(key.size()));
  block_->append(key);
  entries_.insert(entry);
  return entry;
}

TextSlotIndex::Slot TextSlotIndex::at(std::string_view key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) throw std::out_of_range("TextSlotIndex: no such key");
  return slot(*found);
}

TextSlotIndex::Slot TextSlotIndex::slot(Entry entry) const { return readNumber(*block_, entry); }

void TextSlotIndex::setSlot(Entry entry, Slot slot) { writeNumber(*block_, entry, slot); }

std::string_view TextSlotIndex::key(Entry entry) const { return EntryText{block_.get()}.text(entry); }

}  // namespace tessary
