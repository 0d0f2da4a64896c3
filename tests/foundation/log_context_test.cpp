/*
 * Checks the one-line description and the key/value fields LogContext gives for each kind of value
 * it holds (text, booleans, integers, bytes, URLs and dictionaries, nested or empty), and how
 * urlPath treats malformed or relative input.
 */
#include "foundation/log_context.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

using Fields = LogContext::Fields;

// name becomes the test's suffix through the lambda at the end of the instantiation.
struct ContextCase {
  const char* name;
  LogContext context;
  std::string description;
  Fields fields;
};

class LogContextTest : public testing::TestWithParam<ContextCase> {};

// Both the description and the fields must match, the fields in the order given.
TEST_P(LogContextTest, DescribesAndKeysEachKindOfValue) {
  const auto& c = GetParam();
  EXPECT_EQ(c.context.contextDescription(), c.description);
  EXPECT_EQ(c.context.contextFields(), c.fields);
}

// Each kind has its own field key: Description for text, Boolean, Value for integers, Contents for
// bytes and Path for URLs, while dictionary entries keep their own keys. Bytes show as text only
// when well-formed, or else as "<unrepresentable data>". A URL gives only its path with escapes
// decoded, dropping port, query and fragment. Each dictionary entry is written as "(key) value "
// with a trailing blank, so the nested case ends in two blanks.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LogContextTest,
    testing::Values(
        ContextCase{"text", LogContext("abc"), "abc", {{"Description", "abc"}}},
        ContextCase{"emptyText", LogContext(std::string()), "", {{"Description", ""}}},
        ContextCase{"true", LogContext(true), "true", {{"Boolean", "true"}}},
        ContextCase{"false", LogContext(false), "false", {{"Boolean", "false"}}},
        ContextCase{"integer", LogContext(-42), "-42", {{"Value", "-42"}}},
        ContextCase{"largeInteger", LogContext(std::int64_t{9007199254740993}), "9007199254740993",
                    {{"Value", "9007199254740993"}}},
        ContextCase{"utf8Data", LogContext::data({0x68, 0xC3, 0xA9}), "h\xC3\xA9", {{"Contents", "h\xC3\xA9"}}},
        ContextCase{"invalidData", LogContext::data({0xFF, 0xFE, 0x41}), "<unrepresentable data>",
                    {{"Contents", "<unrepresentable data>"}}},
        ContextCase{"truncatedSequence", LogContext::data({0x41, 0xE2, 0x82}), "<unrepresentable data>",
                    {{"Contents", "<unrepresentable data>"}}},
        ContextCase{"overlongSlash", LogContext::data({0xC0, 0xAF}), "<unrepresentable data>",
                    {{"Contents", "<unrepresentable data>"}}},
        ContextCase{"encodedSurrogate", LogContext::data({0xED, 0xA0, 0x80}), "<unrepresentable data>",
                    {{"Contents", "<unrepresentable data>"}}},
        ContextCase{"fileUrl", LogContext::url("file:///home/ann/Tessary/Plans/a%20b.pdf"),
                    "/home/ann/Tessary/Plans/a b.pdf", {{"Path", "/home/ann/Tessary/Plans/a b.pdf"}}},
        ContextCase{"httpUrl", LogContext::url("https://api.example.com:8443/v0.1/assets?x=1#top"),
                    "/v0.1/assets", {{"Path", "/v0.1/assets"}}},
        ContextCase{"urlWithoutPath", LogContext::url("https://api.example.com"), "", {{"Path", ""}}},
        ContextCase{"singleEntryDictionary", LogContext({{"id", 7}}), "(id) 7 ", {{"id", "7"}}},
        ContextCase{"dictionaryKeepsOrder",
                    LogContext({{"status", "Synced"}, {"url", LogContext::url("file:///s/a.txt")}, {"ok", true}}),
                    "(status) Synced (url) /s/a.txt (ok) true ",
                    {{"status", "Synced"}, {"url", "/s/a.txt"}, {"ok", "true"}}},
        ContextCase{"nestedDictionary", LogContext({{"outer", LogContext({{"inner", 1}})}}), "(outer) (inner) 1  ",
                    {{"outer", "(inner) 1 "}}},
        ContextCase{"emptyDictionary", LogContext(LogContext::Dictionary{}), "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A malformed escape such as %2 or %zz is kept as written, and text that is not a URL is returned
// unchanged.
TEST(UrlPathTest, KeepsMalformedEscapesAndRelativeText) {
  EXPECT_EQ(urlPath("file:///a%2"), "/a%2");
  EXPECT_EQ(urlPath("file:///a%zz"), "/a%zz");
  EXPECT_EQ(urlPath("relative/path"), "relative/path");
}

}  // namespace
}  // namespace tessary
