#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessary {

// A short list of optional texts in one heap block, for records kept by the hundred thousand: a
// std::optional<std::string> takes 40 bytes before its text (and a block of its own once the text
// is longer than 15 bytes), here a text takes its bytes and one more for its length. A text is
// found by walking the block from its start, so lists stay short.
class PackedTexts {
 public:
  // No texts.
  PackedTexts() = default;
  explicit PackedTexts(std::span<const std::optional<std::string_view>> texts);
  PackedTexts(std::initializer_list<std::optional<std::string_view>> texts)
      : PackedTexts(std::span<const std::optional<std::string_view>>(texts.begin(), texts.size())) {}

  std::size_t size() const;
  // The text at `index` (below size()), or none where none was given. Views into the block.
  std::optional<std::string_view> at(std::size_t index) const;
  // The same as its own text.
  std::optional<std::string> text(std::size_t index) const;

 private:
  std::unique_ptr<char[]> block_;
};

}  // namespace tessary
