/*
 * Tests DefaultsSuite, a key-value store kept as one JSON file in which each value is tagged with
 * its type. Each test gets a fresh temporary folder and a suite on "suite.json" inside it, created
 * before any file exists. Values go in through set, remove, removeAll and setTextDictionary, and
 * come out through object, the typed reads and dictionaryRepresentation. The tests check several
 * things: values round-trip exactly; typed reads never convert; damaged files read as empty or
 * partial without failing; failed writes throw std::system_error and leave the folder as it was;
 * concurrent writers lose no key.
 */
#include "foundation/defaults_suite.h"

#include <cmath>
#include <limits>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/foundation/defaults/defaults_test_values.h"
#include "tests/support/temporary_folder.h"

namespace tessary::defaults {
namespace {

using namespace std::chrono;
using nlohmann::json;

// Carries nine fractional digits, so round trips and the written text check full nanosecond
// precision, as in the expected "date" string of FileHoldsEachValueTaggedWithItsType.
const DefaultsDate kDate = sys_days{2026y / 12 / 12} + 17h + 54min + 54s + 123456789ns;

using test::readFile;
using test::writeFile;

// Collects the names of the folder's direct entries. Tests compare this with {"suite.json"} to
// show that no temporary file is left beside the suite after a write or a failed one.
std::set<std::string> folderListing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Which typed reads of `key` give a value.
std::set<std::string> typedReadsWithValue(const DefaultsSuite& suite, const std::string& key) {
  // A dictionary whose values are all texts answers both dictionary and stringDictionary, so the
  // result is a set of names rather than one.
  std::set<std::string> reads;
  if (suite.string(key)) reads.insert("string");
  if (suite.integer(key)) reads.insert("integer");
  if (suite.real(key)) reads.insert("real");
  if (suite.boolean(key)) reads.insert("boolean");
  if (suite.date(key)) reads.insert("date");
  if (suite.array(key)) reads.insert("array");
  if (suite.dictionary(key)) reads.insert("dictionary");
  if (suite.stringDictionary(key)) reads.insert("stringDictionary");
  return reads;
}

// Members initialise in declaration order, so the folder exists before file_ is computed from it,
// and suite_ is built on a path that holds no file yet.
class DefaultsSuiteTest : public testing::Test {
 protected:
  test::TemporaryFolder folder_;
  std::filesystem::path file_ = folder_.path() / "suite.json";
  DefaultsSuite suite_{file_};
};

// Round trips: a value reads back equal and with its type, through another suite on the same file.

struct RoundTripCase {
  // Becomes the generated test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
  // must stay unique and use only letters and digits.
  const char* name;
  DefaultsValue value;
};

class DefaultsSuiteRoundTrip : public DefaultsSuiteTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(DefaultsSuiteRoundTrip, ReadsBackEqualWithItsType) {
  suite_.set("key", GetParam().value);
  // Reading through a new suite on the same file shows the value came from disk and not from
  // suite_. Equality includes the type, so real(3.0) coming back as an integer would fail.
  EXPECT_EQ(DefaultsSuite(file_).object("key"), GetParam().value);
}

// The cases cover JSON escapes and control bytes, and an embedded NUL built with an explicit
// length of 3 so it is not cut off. They also cover int64 extremes, the smallest subnormal and the
// infinities, dates before the epoch and at DefaultsDate's limits, and nesting that includes an
// empty key.
INSTANTIATE_TEST_SUITE_P(
    Values, DefaultsSuiteRoundTrip,
    testing::Values(
        RoundTripCase{"EmptyText", text("")},
        RoundTripCase{"TextToEscape", text("say \"hi\"\\\n\t\x01 ü ✓ 🎨")},
        RoundTripCase{"TextWithNul", text(std::string("a\0b", 3))},
        RoundTripCase{"IntegerZero", integer(0)},
        RoundTripCase{"IntegerNegative", integer(-42)},
        RoundTripCase{"IntegerLargest", integer(std::numeric_limits<std::int64_t>::max())},
        RoundTripCase{"IntegerSmallest", integer(std::numeric_limits<std::int64_t>::min())},
        RoundTripCase{"RealWhole", real(3.0)},
        RoundTripCase{"RealNotExactInDecimal", real(0.1)},
        RoundTripCase{"RealNegative", real(-2.5e-7)},
        RoundTripCase{"RealSmallestSubnormal", real(std::numeric_limits<double>::denorm_min())},
        RoundTripCase{"RealLargest", real(std::numeric_limits<double>::max())},
        RoundTripCase{"RealInfinity", real(std::numeric_limits<double>::infinity())},
        RoundTripCase{"RealNegativeInfinity", real(-std::numeric_limits<double>::infinity())},
        RoundTripCase{"True", flag(true)},
        RoundTripCase{"False", flag(false)},
        RoundTripCase{"DateWithNanoseconds", date(kDate)},
        RoundTripCase{"DateBeforeEpoch", date(DefaultsDate{-1ns})},
        RoundTripCase{"DateEarliest", date(DefaultsDate::min())},
        RoundTripCase{"DateLatest", date(DefaultsDate::max())},
        RoundTripCase{"EmptyArray", array({})},
        RoundTripCase{"EmptyDictionary", dictionary({})},
        RoundTripCase{"ArrayOfEveryType",
                      array({text("1"), integer(1), real(1.0), flag(true), date(kDate), array({array({})}),
                             dictionary({{"k", text("v")}})})},
        RoundTripCase{"NestedDictionary",
                      dictionary({{"name", text("a")},
                                  {"", text("empty key")},
                                  {"list", array({integer(1), real(2.0)})},
                                  {"inner", dictionary({{"when", date(kDate)}, {"deeper", dictionary({})}})}})}),
    [](const auto& info) { return std::string(info.param.name); });

// NaN is kept out of the round-trip cases because NaN never equals itself, so the check uses isnan
// instead.
TEST_F(DefaultsSuiteTest, NotANumberReadsBackAsNotANumber) {
  suite_.set("key", real(std::numeric_limits<double>::quiet_NaN()));
  const auto value = suite_.real("key");
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(std::isnan(*value));
}

TEST_F(DefaultsSuiteTest, FileHoldsEachValueTaggedWithItsType) {
  suite_.set(DefaultsDictionary{
      {"text", text("x")},
      {"integer", integer(3)},
      {"real", real(3.0)},
      {"flag", flag(true)},
      {"date", date(kDate)},
      {"list", array({integer(1)})},
      {"map", dictionary({{"k", real(1.5)}})},
  });
  // A top-level object maps each key to an object with one tag naming the type ("string",
  // "integer", "real", "bool", "date", "array", "dictionary"). Dates are written as UTC text with
  // nine fraction digits.
  const json expected = json::parse(R"({
    "text": {"string": "x"},
    "integer": {"integer": 3},
    "real": {"real": 3.0},
    "flag": {"bool": true},
    "date": {"date": "2026-12-12T17:54:54.123456789Z"},
    "list": {"array": [{"integer": 1}]},
    "map": {"dictionary": {"k": {"real": 1.5}}}
  })");
  const json written = json::parse(readFile(file_));
  EXPECT_EQ(written, expected);
  // JSON equality treats 3.0 and 3 as equal, so these two lines are what prove a real is written
  // as a float and an integer as an integer.
  EXPECT_TRUE(written["real"]["real"].is_number_float());
  EXPECT_TRUE(written["integer"]["integer"].is_number_integer());
}

// Typed reads: only the read of the stored type gives a value.

struct TypedReadCase {
  const char* name;
  DefaultsValue stored;
  std::set<std::string> readsWithValue;
};

class DefaultsSuiteTypedRead : public DefaultsSuiteTest, public testing::WithParamInterface<TypedReadCase> {};

TEST_P(DefaultsSuiteTypedRead, OtherTypesReadAsAbsent) {
  suite_.set("key", GetParam().stored);
  EXPECT_EQ(typedReadsWithValue(suite_, "key"), GetParam().readsWithValue);
}

// No read converts. Text "3" is not an integer, a whole real is not an integer and date-shaped
// text is not a date. A dictionary counts as a stringDictionary only if every value is text, which
// an empty dictionary satisfies.
INSTANTIATE_TEST_SUITE_P(
    Values, DefaultsSuiteTypedRead,
    testing::Values(
        TypedReadCase{"Text", text("x"), {"string"}},
        TypedReadCase{"TextOfANumber", text("3"), {"string"}},
        TypedReadCase{"TextOfADate", text("2026-12-12T17:54:54.123456789Z"), {"string"}},
        TypedReadCase{"Integer", integer(1), {"integer"}},
        TypedReadCase{"WholeReal", real(3.0), {"real"}},
        TypedReadCase{"Flag", flag(false), {"boolean"}},
        TypedReadCase{"Date", date(kDate), {"date"}},
        TypedReadCase{"ArrayOfTexts", array({text("a")}), {"array"}},
        TypedReadCase{"DictionaryOfTexts", dictionary({{"a", text("x")}, {"b", text("")}}),
                      {"dictionary", "stringDictionary"}},
        TypedReadCase{"EmptyDictionary", dictionary({}), {"dictionary", "stringDictionary"}},
        TypedReadCase{"DictionaryWithAnInteger", dictionary({{"a", text("x")}, {"b", integer(1)}}), {"dictionary"}},
        TypedReadCase{"DictionaryOfDictionaries", dictionary({{"a", dictionary({{"b", text("x")}})}}),
                      {"dictionary"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsSuiteTest, StringDictionaryHoldsTheTexts) {
  suite_.set("key", dictionary({{"a", text("x")}, {"b", text("")}}));
  // Values come back unwrapped as plain strings, and an empty text stays a present value rather
  // than absence.
  EXPECT_EQ(suite_.stringDictionary("key"), (std::map<std::string, std::string>{{"a", "x"}, {"b", ""}}));
}

TEST_F(DefaultsSuiteTest, MissingKeyReadsAsAbsent) {
  suite_.set("other", integer(1));
  EXPECT_EQ(suite_.object("key"), std::nullopt);
  EXPECT_TRUE(typedReadsWithValue(suite_, "key").empty());
}

// Damaged files: whatever cannot be read reads as absent, and reading never fails.

TEST_F(DefaultsSuiteTest, MissingFileReadsAsEmptySuite) {
  // The file was never written. Reading answers an empty suite, and the next check shows the read
  // did not create the file.
  EXPECT_TRUE(suite_.dictionaryRepresentation().empty());
  EXPECT_EQ(suite_.object("key"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(file_)) << "reading must not create the file";
}

TEST_F(DefaultsSuiteTest, FolderInPlaceOfTheFileReadsAsEmptySuite) {
  std::filesystem::create_directory(file_);
  // A folder at the file's path makes reads answer empty instead of throwing.
  EXPECT_TRUE(suite_.dictionaryRepresentation().empty());
}

TEST_F(DefaultsSuiteTest, FileThatIsNotAnObjectOfEntriesReadsAsEmptySuite) {
  // Empty, non-JSON, cut-off, non-object and invalid-byte contents. The cut-off text starts with a
  // good "good" entry, and the check below shows that entry is not salvaged.
  const char* contents[] = {
      "",
      "not json",
      R"({"good": {"integer": 1}, "other": {"str)",  // cut off
      R"([{"integer": 1}])",
      R"("text")",
      "null",
      "\xff\xfe{}",
  };
  // The same suite_ reads every variant, so each read must look at the file as it is now, not at
  // earlier contents.
  for (const char* content : contents) {
    writeFile(file_, content);
    EXPECT_TRUE(suite_.dictionaryRepresentation().empty()) << content;
    EXPECT_EQ(suite_.integer("good"), std::nullopt) << content;
  }
}

TEST_F(DefaultsSuiteTest, MalformedEntryReadsAsAbsentBesideGoodOnes) {
  // Each entry breaks one rule. The cases are: not an object, no tag, an unknown tag, two tags,
  // and a JSON kind the tag does not allow. Others are an integer one past the int64 maximum, date
  // text without a zone or that the reader rejects, a number for a date, and an array or
  // dictionary with one bad element.
  const char* malformedEntries[] = {
      "5",
      "{}",
      R"({"colour": "red"})",
      R"({"integer": 1, "string": "1"})",
      R"({"string": 5})",
      R"({"integer": 1.5})",
      R"({"integer": "1"})",
      R"({"integer": 9223372036854775808})",
      R"({"real": "lots"})",
      R"({"real": null})",
      R"({"bool": 1})",
      R"({"date": "yesterday"})",
      R"({"date": "2026-12-12T17:54:54.123456789"})",
      R"({"date": "2300-01-01T00:00:00Z"})",
      R"({"date": 1765562094})",
      R"({"array": {"integer": 1}})",
      R"({"array": [{"integer": 1}, 2]})",
      R"({"dictionary": [{"integer": 1}]})",
      R"({"dictionary": {"a": {"string": "x"}, "b": {"bool": "yes"}}})",
  };
  for (const char* entry : malformedEntries) {
    // The bad entry sits between two good ones, so it hides neither neighbour. A bad element
    // inside an array or dictionary drops that whole entry.
    writeFile(file_, std::string(R"({"good": {"integer": 1}, "bad": )") + entry + R"(, "also": {"string": "x"}})");
    EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"good", integer(1)}, {"also", text("x")}}))
        << entry;
    EXPECT_EQ(suite_.object("bad"), std::nullopt) << entry;
    EXPECT_TRUE(typedReadsWithValue(suite_, "bad").empty()) << entry;
  }
}

// Reading accepts a whole number under "real" and dates with fewer or no fraction digits. Writes
// still use the forms checked above.
TEST_F(DefaultsSuiteTest, HandWrittenEntriesInLooserFormsRead) {
  const std::pair<const char*, DefaultsValue> entries[] = {
      {R"({"real": 2})", real(2.0)},
      {R"({"date": "2026-12-12T17:54:54Z"})", date(sys_days{2026y / 12 / 12} + 17h + 54min + 54s)},
      {R"({"date": "2026-12-12T17:54:54.5Z"})", date(sys_days{2026y / 12 / 12} + 17h + 54min + 54s + 500ms)},
  };
  for (const auto& [entry, value] : entries) {
    writeFile(file_, std::string(R"({"key": )") + entry + "}");
    EXPECT_EQ(suite_.object("key"), value) << entry;
  }
}

// "later" has an unknown tag, so reads skip it, yet a write carries it over unchanged. A write
// therefore rewrites from the file's JSON, not only from what it could read.
TEST_F(DefaultsSuiteTest, WritingKeepsEntriesItCannotRead) {
  writeFile(file_, R"({"later": {"colour": "red"}, "good": {"integer": 1}})");
  suite_.set("key", text("x"));
  const json written = json::parse(readFile(file_));
  EXPECT_EQ(written["later"], json::parse(R"({"colour": "red"})"));
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"good", integer(1)}, {"key", text("x")}}));
}

// Writes.

TEST_F(DefaultsSuiteTest, SetReplacesTheKeyAndKeepsTheOthers) {
  suite_.set("a", integer(1));
  suite_.set("b", text("x"));
  suite_.set("a", real(2.0));
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"a", real(2.0)}, {"b", text("x")}}));
}

TEST_F(DefaultsSuiteTest, SetOfADictionaryWritesEveryKeyAndKeepsTheOthers) {
  suite_.set("kept", integer(1));
  suite_.set("replaced", integer(1));
  // Setting a dictionary merges it into the file: listed keys are replaced or added, and the
  // others stay.
  suite_.set(DefaultsDictionary{{"replaced", integer(2)}, {"new", flag(true)}, {"also new", date(kDate)}});
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"kept", integer(1)},
                                                                    {"replaced", integer(2)},
                                                                    {"new", flag(true)},
                                                                    {"also new", date(kDate)}}));
}

// A dictionary of texts written as its entries come reads back as set() would have written it: the
// old one replaced, the values beside it set, every other entry kept, also one it cannot read.
TEST_F(DefaultsSuiteTest, TextDictionaryWrittenAsItComesReadsBackAsIfSetWhole) {
  // Keys and values with quotes, backslashes, control bytes, an empty key and non-ASCII bytes,
  // which the writer must escape or pass through as the round trip demands.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"file:///home/ada/Tessary/a.txt", "Synced"},
      {"quote \" and backslash \\", "new\nline\ttab\x01"},
      {"", "empty key"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\x7f"},
  };
  DefaultsDictionary expected;
  for (const auto& [key, value] : entries) expected.emplace(key, text(value));
  // The producer that setTextDictionary takes: it is called with a visitor and hands it each pair,
  // so no DefaultsDictionary has to be built first.
  const auto writeEntries = [&](const auto& visit) {
    for (const auto& [key, value] : entries) visit(key, value);
  };
  // The file starts with an unreadable "later", a "kept" entry, an old "statuses" whose "old" key
  // must vanish, and an integer "stamp" that the extra values replace with a date.
  writeFile(file_, R"({"later": {"colour": "red"}, "kept": {"integer": 1}, "statuses": {"dictionary": )"
                   R"({"old": {"string": "Syncing"}}}, "stamp": {"integer": 2}})");

  suite_.setTextDictionary("statuses", writeEntries, {{"stamp", date(kDate)}});

  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"kept", integer(1)},
                                                                    {"statuses", DefaultsValue{expected}},
                                                                    {"stamp", date(kDate)}}));
  EXPECT_EQ(json::parse(readFile(file_))["later"], json::parse(R"({"colour": "red"})"));
  ASSERT_TRUE(suite_.stringDictionary("statuses"));
  // Four, not five: the old "old" entry is gone, not merged in.
  EXPECT_EQ(suite_.stringDictionary("statuses")->size(), 4u);

  // None at all, in a file of its own.
  std::filesystem::remove(file_);
  suite_.setTextDictionary("statuses", [](const auto&) {});
  // With the file removed and a producer that visits nothing, the write still creates the file
  // holding an empty dictionary.
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"statuses", DefaultsValue{DefaultsDictionary{}}}}));
}

TEST_F(DefaultsSuiteTest, TextDictionaryThatIsNotUtf8ThrowsAndLeavesTheFileUnchanged) {
  suite_.set("key", text("before"));
  const std::string before = readFile(file_);
  // Invalid bytes first in a key, then in a value. A valid pair is visited before them, and the
  // unchanged file shows that nothing of that pair was written either.
  for (const auto& [key, value] : {std::pair{std::string("\xc3"), std::string("fine")},
                                   std::pair{std::string("fine"), std::string("\xff\xfe")}}) {
    try {
      suite_.setTextDictionary("statuses", [&](const auto& visit) {
        visit("first", "Synced");
        visit(key, value);
      });
      ADD_FAILURE() << "no error for " << testing::PrintToString(key) << " " << testing::PrintToString(value);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
    EXPECT_EQ(readFile(file_), before);
  }
  // No temporary file is left behind by the refused writes.
  EXPECT_EQ(folderListing(folder_.path()), std::set<std::string>{"suite.json"});
}

TEST_F(DefaultsSuiteTest, RemoveTakesOutOnlyThatKey) {
  suite_.set(DefaultsDictionary{{"a", integer(1)}, {"b", integer(2)}});
  suite_.remove("a");
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"b", integer(2)}}));
  // Removing a key that is already gone does not throw and changes nothing.
  EXPECT_NO_THROW(suite_.remove("a"));
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"b", integer(2)}}));
}

TEST_F(DefaultsSuiteTest, RemoveWithoutAFileLeavesNoFile) {
  EXPECT_NO_THROW(suite_.remove("a"));
  // Removing from a missing file does not create one.
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(DefaultsSuiteTest, RemoveAllDeletesTheFile) {
  suite_.set(DefaultsDictionary{{"a", integer(1)}, {"b", integer(2)}});
  suite_.removeAll();
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(suite_.dictionaryRepresentation().empty());
  // A second removeAll, with no file left, does not throw, and the set after it recreates the
  // file.
  EXPECT_NO_THROW(suite_.removeAll());

  suite_.set("c", integer(3));
  EXPECT_EQ(suite_.dictionaryRepresentation(), (DefaultsDictionary{{"c", integer(3)}}));
}

// The two suites share no cached state: each read looks at the file, so one suite's writes show in
// the other at once.
TEST_F(DefaultsSuiteTest, SuitesOnOneFileSeeEachOthersWrites) {
  DefaultsSuite other(file_);
  suite_.set("a", integer(1));
  EXPECT_EQ(other.integer("a"), 1);
  other.set("a", integer(2));
  EXPECT_EQ(suite_.integer("a"), 2);
  other.removeAll();
  EXPECT_EQ(suite_.integer("a"), std::nullopt);
}

TEST_F(DefaultsSuiteTest, WriteCreatesTheFoldersAndLeavesOnlyTheFile) {
  const auto folder = folder_.path() / "one" / "two";
  DefaultsSuite nested(folder / "suite.json");
  // The first set creates the missing parent folders. After three replacements only suite.json
  // remains, so each write leaves no temporary file behind.
  for (int i = 0; i < 3; ++i) nested.set("key", integer(i));
  EXPECT_EQ(DefaultsSuite(folder / "suite.json").integer("key"), 2);
  EXPECT_EQ(folderListing(folder), std::set<std::string>{"suite.json"});
}

// Each write reads, changes and replaces the whole file, so unserialised writes from the six
// threads could drop each other's keys. Every key must end at its last value, 20.
TEST_F(DefaultsSuiteTest, WritersOnSeveralThreadsLoseNoKey) {
  constexpr int kThreads = 6;
  constexpr int kWritesPerThread = 20;
  {
    // std::jthread joins when the vector is destroyed at the end of this block, so the read below
    // sees all 120 writes.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([this, t] {
        for (int i = 1; i <= kWritesPerThread; ++i) suite_.set("writer " + std::to_string(t), integer(i));
      });
    }
  }
  DefaultsDictionary expected;
  for (int t = 0; t < kThreads; ++t) expected.emplace("writer " + std::to_string(t), integer(kWritesPerThread));
  EXPECT_EQ(suite_.dictionaryRepresentation(), expected);
}

// Failed writes throw and leave the file as it was.

TEST_F(DefaultsSuiteTest, WriteBelowARegularFileThrows) {
  // A regular file stands where a parent folder must be, so creating the folders fails.
  writeFile(folder_.path() / "blocker", "");
  DefaultsSuite blocked(folder_.path() / "blocker" / "suite.json");
  EXPECT_THROW(blocked.set("key", integer(1)), std::system_error);
}

TEST_F(DefaultsSuiteTest, FailedReplacementThrowsAndLeavesNoTemporaryFile) {
  // A folder with something in it where the file should be: rename cannot replace it.
  std::filesystem::create_directories(file_ / "inside");
  EXPECT_THROW(suite_.set("key", integer(1)), std::system_error);
  // The temporary file made for the failed rename is cleaned up.
  EXPECT_EQ(folderListing(folder_.path()), std::set<std::string>{"suite.json"});
}

TEST_F(DefaultsSuiteTest, TextThatIsNotUtf8ThrowsAndLeavesTheFileUnchanged) {
  suite_.set("key", text("before"));
  const std::string before = readFile(file_);
  // The third case hides the invalid bytes inside an array, showing that nested texts are checked
  // before writing.
  for (const auto& [key, value] : {std::pair{std::string("key"), text("\xff\xfe")},
                                   std::pair{std::string("\xc3"), text("fine")},
                                   std::pair{std::string("key"), array({text("\x80")})}}) {
    try {
      suite_.set(key, value);
      ADD_FAILURE() << "no error for " << testing::PrintToString(value);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
    EXPECT_EQ(readFile(file_), before);
  }
  EXPECT_EQ(folderListing(folder_.path()), std::set<std::string>{"suite.json"});
}

}  // namespace
}  // namespace tessary::defaults
