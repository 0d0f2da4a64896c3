// Texts packed into one block read back as they were given, absent and empty ones apart.
#include "foundation/packed_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessary {
namespace {

struct PackCase {
  const char* name;
  std::vector<std::optional<std::string>> texts;
};

TEST(PackedTextsTest, EveryTextReadsBackAsGiven) {
  const std::vector<PackCase> cases = {
      {"none at all", {}},
      {"absent, empty and short texts", {std::nullopt, "", "a", std::nullopt}},
      // Lengths of 127 and more take a second length byte, 16 384 and more a third.
      {"long texts", {std::string(127, 'x'), std::string(128, 'y'), std::string(20000, 'z'), "end"}},
      {"bytes that are not text", {std::string("a\0b", 3), "\xFF\x80"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::optional<std::string_view>> views;
    for (const auto& text : testCase.texts) {
      views.push_back(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }
    const PackedTexts packed(views);
    ASSERT_EQ(packed.size(), testCase.texts.size());
    for (std::size_t index = 0; index < testCase.texts.size(); ++index) {
      EXPECT_EQ(packed.text(index), testCase.texts[index]) << "text " << index;
    }
  }
}

TEST(PackedTextsTest, AnIndexPastTheEndIsRefused) {
  EXPECT_THROW(PackedTexts().at(0), std::out_of_range);
  EXPECT_THROW((PackedTexts{"a", std::nullopt}.at(2)), std::out_of_range);
}

}  // namespace
}  // namespace tessary
