/*
 * Checks the JSON text forms of defaults values. Dates are written as UTC with nine fractional
 * digits and parse back to the same instant. Hand-written texts with shorter fractions are
 * accepted, while malformed or out-of-range ones are refused. The flat text-dictionary read used
 * by the badge extension must agree, case by case, with the general typed read.
 */
#include "foundation/defaults_json.h"

#include <gtest/gtest.h>

namespace tessary::defaults {
namespace {

using namespace std::chrono;

struct DateTextCase {
  const char* name;
  DefaultsDate date;
  const char* text;
};

class DateText : public testing::TestWithParam<DateTextCase> {};

TEST_P(DateText, IsUtcWithNanosecondsBothWays) {
  EXPECT_EQ(formatDate(GetParam().date), GetParam().text);
  EXPECT_EQ(parseDate(GetParam().text), GetParam().date);
}

// The lambda turns each case's name into the test's name, so names must stay free of spaces and
// punctuation, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateText,
    testing::Values(
        DateTextCase{"Epoch", DefaultsDate{}, "1970-01-01T00:00:00.000000000Z"},
        DateTextCase{"WithNanoseconds", sys_days{2026y / 12 / 12} + 17h + 54min + 54s + 123456789ns,
                     "2026-12-12T17:54:54.123456789Z"},
        DateTextCase{"LeapDay", sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 1ns, "2024-02-29T23:59:59.000000001Z"},
        DateTextCase{"OneNanosecondBeforeEpoch", DefaultsDate{-1ns}, "1969-12-31T23:59:59.999999999Z"},
        DateTextCase{"BeforeEpochWithFraction", sys_days{1901y / 3 / 1} + 250ms, "1901-03-01T00:00:00.250000000Z"},
        DateTextCase{"Earliest", DefaultsDate::min(), "1677-09-21T00:12:43.145224192Z"},
        DateTextCase{"Latest", DefaultsDate::max(), "2262-04-11T23:47:16.854775807Z"}),
    [](const auto& info) { return std::string(info.param.name); });

struct HandWrittenDateCase {
  const char* text;
  std::optional<DefaultsDate> date;
};

TEST(DateTextByHand, ShorterFractionsReadAndAnythingElseIsRejected) {
  const DefaultsDate second = sys_days{2026y / 12 / 12} + 17h + 54min + 54s;
  // Fractions of one to nine digits are padded on the right, so ".5" is 500 ms and ".000001" one
  // microsecond. An empty or ten-digit fraction is refused, and so is any suffix other than a
  // single Z, a space in place of T, a one-digit field, or an impossible calendar or clock value.
  const HandWrittenDateCase cases[] = {
      {"2026-12-12T17:54:54Z", second},
      {"2026-12-12T17:54:54.5Z", second + 500ms},
      {"2026-12-12T17:54:54.000001Z", second + 1us},
      {"2026-12-12T17:54:54.Z", std::nullopt},
      {"2026-12-12T17:54:54.1234567891Z", std::nullopt},
      {"2026-12-12T17:54:54.12x4Z", std::nullopt},
      {"2026-12-12T1x:54:54Z", std::nullopt},
      {"2026-12-12T17:54:54", std::nullopt},
      {"2026-12-12T17:54:54+01:00", std::nullopt},
      {"2026-12-12T17:54:54ZZ", std::nullopt},
      {"2026-12-12 17:54:54Z", std::nullopt},
      {"2026-12-1T17:54:54Z", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-12T24:00:00Z", std::nullopt},
      {"2026-12-12T23:60:00Z", std::nullopt},
      {"2026-12-12T23:59:60Z", std::nullopt},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},  // one past the latest date
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},  // one before the earliest
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the text on failure names the case that broke.
  for (const auto& [text, date] : cases) EXPECT_EQ(parseDate(text), date) << text;
}

}  // namespace
}  // namespace tessary::defaults

namespace tessary::defaults {
namespace {

// The lookup table the badge extension reads holds exactly what a typed read of the entry would
// give as a dictionary of texts, and nothing when that read would not give one.
TEST(StringDictionaryFromJson, AgreesWithTheTypedReadOfTheEntry) {
  struct Case {
    const char* name;
    const char* entry;
    std::optional<std::unordered_map<std::string, std::string>> expected;
  };
  // Each value is an object with a single tag key naming its type, and a dictionary counts only
  // when every member is tagged "string" and holds a text. One number, a member with a wrong
  // payload or two tags, or a nested dictionary makes the whole answer nullopt rather than a
  // partial map.
  const Case cases[] = {
      {"texts", R"({"dictionary": {"file:///a": {"string": "Synced"}, "b": {"string": ""}}})",
       std::unordered_map<std::string, std::string>{{"file:///a", "Synced"}, {"b", ""}}},
      {"empty", R"({"dictionary": {}})", std::unordered_map<std::string, std::string>{}},
      {"a number among texts", R"({"dictionary": {"a": {"string": "Synced"}, "b": {"integer": 1}}})", std::nullopt},
      {"a damaged member", R"({"dictionary": {"a": {"string": "Synced"}, "b": {"string": 1}}})", std::nullopt},
      {"a member with two tags", R"({"dictionary": {"a": {"string": "x", "bool": true}}})", std::nullopt},
      {"a nested dictionary", R"({"dictionary": {"a": {"dictionary": {}}}})", std::nullopt},
      {"a text", R"({"string": "Synced"})", std::nullopt},
      {"an untagged object", R"({"a": {"string": "Synced"}})", std::nullopt},
      {"a second tag", R"({"dictionary": {}, "string": "x"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = nlohmann::json::parse(c.entry);
    EXPECT_EQ(stringDictionaryFromJson(entry), c.expected);

    // The same as the typed read.
    const auto typed = fromJson(entry);
    const auto* dictionary = typed ? std::get_if<DefaultsDictionary>(&typed->value) : nullptr;
    bool allTexts = dictionary != nullptr;
    if (dictionary) {
      // allTexts ends true only when every value holds a string, so an empty dictionary counts,
      // matching the "empty" case.
      for (const auto& [key, value] : *dictionary) allTexts = allTexts && std::holds_alternative<std::string>(value.value);
    }
    // Comparing whether a map is expected with allTexts ties the two readers together for every
    // case.
    EXPECT_EQ(c.expected.has_value(), allTexts);
  }
}

}  // namespace
}  // namespace tessary::defaults
