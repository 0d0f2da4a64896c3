// File number keys are held as numbers where they can be, yet two keys match exactly when their
// texts do: a number has one text, and any other text is compared as it is.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sync/detection/file_number_key.h"

namespace tessary {
namespace {

struct KeyPair {
  FileNumberKey a;
  FileNumberKey b;
  bool equal;
};

TEST(FileNumberKeyTest, KeysAreEqualExactlyWhenTheirTextsAre) {
  const KeyPair cases[] = {
      {"11", "11", true},
      {"11", "12", false},
      {"11", "011", false},
      {"0", "0", true},
      {"11", "0:11", false},
      {"100:11", FileNumberKey::qualified("100", "11"), true},
      {"100:11", FileNumberKey::qualified("11", "100"), false},
      {"100:11", "11", false},
      // Texts that are not plain decimals: a damaged row's, a sign, a number too large.
      {"100:x", FileNumberKey::qualified("100", "x"), true},
      {"1:2:3", FileNumberKey::qualified("1", "2:3"), true},
      {"1:2:3", FileNumberKey::qualified("1:2", "3"), true},
      {"-1", "-1", true},
      {"-1", "1", false},
      {"+1", "1", false},
      {"18446744073709551616", "18446744073709551616", true},
      {"18446744073709551616", "0", false},
      // The largest project number stands for no project among the numbers: such a key is text.
      {"18446744073709551615:5", "5", false},
      {"18446744073709551615:5", FileNumberKey::qualified("18446744073709551615", "5"), true},
      {"18446744073709551614:5", FileNumberKey::qualified("18446744073709551614", "5"), true},
      {"", "", true},
      {"", "0", false},
  };
  for (const auto& pair : cases) {
    SCOPED_TRACE(pair.a.text() + " vs " + pair.b.text());
    EXPECT_EQ(pair.a == pair.b, pair.equal);
    EXPECT_EQ(pair.a == pair.b, pair.a.text() == pair.b.text());
    if (pair.equal) {
      EXPECT_EQ(FileNumberKey::Hash()(pair.a), FileNumberKey::Hash()(pair.b));
    }
  }
}

TEST(FileNumberKeyTest, AKeyGivesBackItsText) {
  for (const std::string text :
       {"11", "100:11", "18446744073709551615", "18446744073709551615:5", "011", "100:x", "", ":5", "5:"}) {
    EXPECT_EQ(FileNumberKey(text).text(), text);
  }
  EXPECT_EQ(FileNumberKey::qualified("7", "8").text(), "7:8");
}

TEST(FileNumberKeyTest, ACopyOfATextKeyKeepsItsTextWhenTheOriginalChanges) {
  for (const std::string text : {"100:x", "7:8", "11"}) {
    SCOPED_TRACE(text);
    auto original = std::make_unique<FileNumberKey>(text);
    const FileNumberKey copied(*original);
    FileNumberKey assigned("other");
    assigned = *original;
    *original = FileNumberKey("changed:x");
    original.reset();

    EXPECT_EQ(copied.text(), text);
    EXPECT_EQ(assigned.text(), text);
    EXPECT_EQ(copied, assigned);
  }
}

}  // namespace
}  // namespace tessary
