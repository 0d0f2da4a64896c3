#include "sync/text_slot_index.h"

#include <limits>
#include <stdexcept>

namespace tessary {

TextSlotIndex::TextSlotIndex()
    : keys_(std::make_unique<std::string>()), slots_(0, SpanHash{{keys_.get()}}, SpanEqual{{keys_.get()}}) {}

void TextSlotIndex::reserve(std::size_t keys) { slots_.reserve(keys); }

TextSlotIndex::Slot* TextSlotIndex::find(std::string_view key) {
  const auto found = slots_.find(key);
  return found == slots_.end() ? nullptr : &found->second;
}

void TextSlotIndex::add(std::string_view key, Slot slot) {
  if (key.size() > std::numeric_limits<std::uint32_t>::max() - keys_->size()) {
    throw std::length_error("TextSlotIndex: keys too long");
  }
  const KeySpan span{static_cast<std::uint32_t>(keys_->size()), static_cast<std::uint32_t>(key.size())};
  keys_->append(key);
  slots_.emplace(span, slot);
}

TextSlotIndex::Slot TextSlotIndex::at(std::string_view key) const {
  const auto found = slots_.find(key);
  if (found == slots_.end()) throw std::out_of_range("TextSlotIndex: no such key");
  return found->second;
}

}  // namespace tessary
