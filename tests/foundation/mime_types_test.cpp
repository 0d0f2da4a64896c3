/*
 * Checks that mimeTypeForFile looks up the lower-cased text after the last dot of the name,
 * falling back to application/octet-stream, and that the table holds 95 lower-case extensions,
 * each mapped to a type with a slash.
 */
#include "foundation/mime_types.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(MimeTypesTest, LooksUpTheLowerCaseExtensionOfTheName) {
  struct Case {
    const char* file;
    const char* type;
  };
  // An extension missing from the table (gz, mp4a, "2") gives the fallback, as does no extension
  // or a trailing dot; a leading dot still counts, so ".json" is found, and "folder.pdf/inner"
  // gives the fallback too.
  const Case cases[] = {
      {"Scan.JPG", "image/jpeg"},
      {"notes.MD", "text/plain"},
      {"/home/a/Project/clip.m4v", "video/x-m4v"},
      {"stream.ts", "video/mp2t"},
      {"Deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"a.7z", "application/x-7z-compressed"},
      {"archive.tar.gz", "application/octet-stream"},  // the extension is gz
      {"README", "application/octet-stream"},
      {"data.mp4a", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"Mix 1.2", "application/octet-stream"},
      {".json", "application/json"},  // the text after the last dot
      {"folder.pdf/inner", "application/octet-stream"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.file);
    EXPECT_EQ(mimeTypeForFile(testCase.file), testCase.type);
  }
}

TEST(MimeTypesTest, TheTableHoldsTheNinetyFiveExtensionsInLowerCase) {
  const auto& table = mimeTypesByExtension();
  EXPECT_EQ(table.size(), 95u);
  for (const auto& [extension, type] : table) {
    SCOPED_TRACE(extension);
    // Upper-case letters are checked byte by byte, since lookup lower-cases the name's extension
    // first.
    for (const char c : extension) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    EXPECT_NE(type.find('/'), std::string::npos);
  }
}

// pathExtension takes the text after the last dot even inside a path, and gives "" when there is
// no dot or nothing follows it.
TEST(MimeTypesTest, TheExtensionIsTheTextAfterTheLastDot) {
  EXPECT_EQ(pathExtension("Mix 1.2"), "2");
  EXPECT_EQ(pathExtension("a/b.c/archive.tar.gz"), "gz");
  EXPECT_EQ(pathExtension("README"), "");
  EXPECT_EQ(pathExtension("trailing."), "");
}

}  // namespace
}  // namespace tessary
