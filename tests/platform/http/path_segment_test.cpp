#include "platform/http/path_segment.h"

#include <gtest/gtest.h>

namespace tessary::platform::http {
namespace {

TEST(PathSegmentTest, EncodesAllButUnreservedBytesAndTheDotSegments) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"a1-B_2.c~", "a1-B_2.c~"},
      {"a/b", "a%2Fb"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"../x", "..%2Fx"},
      {"a?b#c%d", "a%3Fb%23c%25d"},
      {"a b+c", "a%20b%2Bc"},
      {"\xc3\xa9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    EXPECT_EQ(percentEncodePathSegment(testCase.text), testCase.encoded);
  }
}

}  // namespace
}  // namespace tessary::platform::http
