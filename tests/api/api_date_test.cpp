#include "api/api_date.h"

#include <gtest/gtest.h>

#include <clocale>

#include "api/decoder.h"
#include "api/json_fields.h"

namespace tessary::Api {
namespace {

using namespace std::chrono;

// 2023-05-01T12:34:56.789Z
const Date kMayFirst = Date(sys_days(2023y / May / 1) + 12h + 34min + 56s + 789ms);

TEST(ApiDateTest, ReadsTheFormatWithEitherZone) {
  struct Case {
    const char* text;
    Date expected;
  };
  const Case cases[] = {
      {"2023-05-01T12:34:56.789Z", kMayFirst},
      {"2023-05-01T14:34:56.789+02:00", kMayFirst},
      {"2023-05-01T07:04:56.789-05:30", kMayFirst},
      {"2023-05-02T00:04:56.789+11:30", kMayFirst},
      {"2024-02-29T00:00:00.000Z", Date(sys_days(2024y / February / 29))},
      {"1969-12-31T23:59:59.999Z", Date(-1ms)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    const auto date = parseApiDate(testCase.text);
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(*date, testCase.expected);
  }
}

TEST(ApiDateTest, RefusesEveryOtherShape) {
  for (const char* text : {
           "2023-05-01T12:34:56Z",            // no milliseconds
           "2023-05-01T12:34:56.78Z",         // two digits of milliseconds
           "2023-05-01T12:34:56.7890Z",       // four
           "2023-05-01T12:34:56.789",         // no zone
           "2023-05-01T12:34:56.789+0200",    // offset without colon
           "2023-05-01T12:34:56.789+02",      // offset without minutes
           "2023-05-01T12:34:56.789z",        // lower-case zone
           "2023-05-01 12:34:56.789Z",        // blank for T
           "2023-5-01T12:34:56.789Z",         // one-digit month
           "2023-02-29T12:34:56.789Z",        // no such day
           "2023-13-01T12:34:56.789Z",        // no such month
           "2023-05-01T24:00:00.000Z",        // no such hour
           "2023-05-01T12:60:00.000Z",        // no such minute
           "2023-05-01T12:34:56.789Z ",       // trailing blank
           "",
       }) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseApiDate(text).has_value());
  }
}

// The format holds years 0000 to 9999 in UTC. A zone offset can move a date written inside that
// range out of it; such a date could not be written back in the format (the store keeps the same
// text), so it is refused like any other text that names no date the format can hold.
TEST(ApiDateTest, ReadsOnlyDatesWhoseUtcYearTheFormatCanWriteBack) {
  struct Case {
    const char* text;
    bool read;
  };
  const Case cases[] = {
      {"0000-01-01T00:00:00.000Z", true},
      {"9999-12-31T23:59:59.999Z", true},
      {"0000-01-01T00:00:00.000-00:01", true},
      {"9999-12-31T23:59:59.999+00:01", true},
      {"0000-01-01T00:00:00.000+00:01", false},  // a minute before year 0000 in UTC
      {"9999-12-31T23:59:59.999-00:01", false},  // in year 10000 in UTC
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    const auto date = parseApiDate(testCase.text);
    EXPECT_EQ(date.has_value(), testCase.read);
    if (date) EXPECT_EQ(parseApiDate(formatApiDate(*date)), date);
  }
}

TEST(ApiDateTest, ReadingDoesNotDependOnTheLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(parseApiDate("2023-05-01T12:34:56.789Z"), kMayFirst);
  EXPECT_EQ(formatApiDate(kMayFirst), "2023-05-01T12:34:56.789Z");
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(ApiDateTest, WritesUtcWithMillisecondsAndReadsItBack) {
  for (const Date date : {kMayFirst, Date(0ms), Date(-1ms), Date(sys_days(2024y / February / 29) + 23h + 59min)}) {
    const std::string text = formatApiDate(date);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_EQ(parseApiDate(text), date);
  }
}

TEST(ApiDateTest, ADateInAnotherFormatFailsTheWholeDecoding) {
  const auto json = nlohmann::json::parse(R"({"when": "2023-05-01T12:34:56Z"})");
  try {
    Json::requiredDate(json, "when");
    ADD_FAILURE() << "no error";
  } catch (const nlohmann::json::exception& error) {
    // The log shows which text was refused.
    EXPECT_NE(std::string(error.what()).find("2023-05-01T12:34:56Z"), std::string::npos) << error.what();
  }
  EXPECT_THROW(Json::requiredDate(nlohmann::json::parse(R"({"when": 5})"), "when"), nlohmann::json::type_error);
  EXPECT_THROW(Json::requiredDate(nlohmann::json::parse(R"({})"), "when"), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace tessary::Api
