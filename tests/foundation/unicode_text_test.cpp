/*
 * Checks the text helpers on file names: equality under canonical equivalence, case folding,
 * canonical and decomposed forms, and UTF-8 validation with escaping. Text that is not valid UTF-8
 * is compared byte for byte and left unchanged by each conversion.
 */
#include "foundation/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

// "é" precomposed, and "e" followed by the combining acute accent.
const std::string kComposedE = "\xC3\xA9";
// Both strings are the same character in the two Unicode forms, so any helper that normalizes must
// treat them alike.
const std::string kDecomposedE = "e\xCC\x81";

// Canonical equivalence only: the two forms of the accented letter match, but a change of case or
// a missing accent does not.
TEST(UnicodeTextTest, NamesAreEqualUnderCanonicalEquivalenceOnly) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"notes.txt", "notes.txt", true},
      {"Notes.txt", "notes.txt", false},
      {"caf" + kComposedE + ".txt", "caf" + kDecomposedE + ".txt", true},
      {"caf" + kComposedE, "cafe", false},
      {"", "", true},
      {"a", "", false},
      // Not valid UTF-8: compared as bytes.
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal);
    // Both argument orders are checked, so the comparison must be symmetric.
    EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal);
  }
}

TEST(UnicodeTextTest, FoldedTextIgnoresCaseAndForm) {
  EXPECT_EQ(caseFoldedText("Photo COPY.JPG"), "photo copy.jpg");
  EXPECT_EQ(caseFoldedText("CAF" + kDecomposedE), caseFoldedText("caf" + kComposedE));
  // Folding lowers the capital accented letter to the precomposed small one, so the folded result
  // is in composed form too.
  EXPECT_EQ(caseFoldedText("\xC3\x89"), kComposedE) << "capital E acute folds to the small one";
  EXPECT_EQ(canonicalText("caf" + kDecomposedE), "caf" + kComposedE);
  EXPECT_EQ(canonicalText("plain/ascii name.txt"), "plain/ascii name.txt");
}

TEST(UnicodeTextTest, CanonicalTextWrittenIntoABufferIsTheSameText) {
  // The buffer starts with longer text, so assignCanonicalText must replace the contents rather
  // than append.
  std::string out = "a longer text that was there before, beyond the short-string room";
  // The pieces and the separator character are joined, then normalized as one text; the result
  // equals canonicalText of the whole path.
  assignCanonicalText(out, "Caf" + kDecomposedE, '/', "take " + kDecomposedE + ".wav");
  EXPECT_EQ(out, canonicalText("Caf" + kDecomposedE + "/take " + kDecomposedE + ".wav"));
  assignCanonicalText(out, "p1", ':', "a1");
  EXPECT_EQ(out, "p1:a1");
  assignCanonicalText(out, "caf" + kDecomposedE);
  EXPECT_EQ(out, "caf" + kComposedE);
  // One invalid byte makes the whole text come back unchanged, slash included.
  assignCanonicalText(out, "\xFF/x");
  EXPECT_EQ(out, "\xFF/x") << "not UTF-8: unchanged";
}

TEST(UnicodeTextTest, DecomposedTextIsTheOtherFormOfTheSameName) {
  // Decomposing turns the composed letter into the base letter plus the combining accent, and
  // leaves already decomposed or plain text as it is.
  EXPECT_EQ(decomposedText("caf" + kComposedE), "caf" + kDecomposedE);
  EXPECT_EQ(decomposedText("caf" + kDecomposedE), "caf" + kDecomposedE);
  EXPECT_EQ(decomposedText("Album 2"), "Album 2");
  EXPECT_EQ(decomposedText("\xFF"), "\xFF") << "not UTF-8: unchanged";
}

TEST(UnicodeTextTest, OnlyWellFormedUtf8IsValidAndEveryOtherByteIsEscaped) {
  struct Case {
    std::string text;
    bool valid;
    std::string escaped;
  };
  // Overlong forms, surrogates, code points past U+10FFFF, stray continuation bytes and cut-off
  // sequences are invalid; an embedded NUL and a four-byte sequence are valid.
  const Case cases[] = {
      {"notes.txt", true, "notes.txt"},
      {"", true, ""},
      {std::string("nul\0byte", 8), true, std::string("nul\0byte", 8)},
      {"caf" + kComposedE + "/take " + kDecomposedE, true, "caf" + kComposedE + "/take " + kDecomposedE},
      {"\xF0\x9F\x8E\xB5 4 bytes", true, "\xF0\x9F\x8E\xB5 4 bytes"},
      {"bad\xFFname.txt", false, "bad\\xFFname.txt"},
      {"\xFE\xFF", false, "\\xFE\\xFF"},
      // A sequence cut short, at the end and before other text.
      {"caf\xC3", false, "caf\\xC3"},
      {"\xE2\x82x", false, "\\xE2\\x82x"},
      // A continuation byte alone.
      {"a\x80" "b", false, "a\\x80b"},
      // An overlong "/" and an overlong NUL.
      {"\xC0\xAF", false, "\\xC0\\xAF"},
      {"\xC0\x80", false, "\\xC0\\x80"},
      // A UTF-16 surrogate and a code point beyond U+10FFFF.
      {"\xED\xA0\x80", false, "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
      // Valid text around a bad byte keeps its own characters.
      {kComposedE + "\xFF" + kComposedE, false, kComposedE + "\\xFF" + kComposedE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
    // Only the bytes that break the encoding become a backslash-x escape; valid characters around
    // them are kept as they are.
    EXPECT_EQ(escapingInvalidUtf8(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace tessary
