/*
 * Writes two entries through StderrLogBackend into a temporary file rather than stderr, then reads
 * the file back to check that each entry becomes one line of subsystem, bracketed category, type
 * name and text.
 */
#include "foundation/stderr_log_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace tessary {
namespace {

using Log::EntryType;

TEST(StderrLogBackendTest, WritesOneLinePerEntryWithSubsystemCategoryAndType) {
  // tmpfile may return null, so the stream is checked before use; fclose is the deleter that
  // closes and removes it.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::tmpfile(), std::fclose);
  ASSERT_NE(stream, nullptr);
  StderrLogBackend backend(stream.get());
  backend.write({"Tessary App", "sync", EntryType::defaultType, "[!] Aborting sync, no active user"});
  backend.write({"Tessary FinderSync", "ext", EntryType::error, "[!!!] failed"});

  std::rewind(stream.get());
  char buffer[256] = {};
  // Reading at most 255 bytes and building the string from the count read keeps the comparison
  // exact.
  const auto read = std::fread(buffer, 1, sizeof(buffer) - 1, stream.get());
  EXPECT_EQ(std::string(buffer, read),
            "Tessary App [sync] default: [!] Aborting sync, no active user\n"
            "Tessary FinderSync [ext] error: [!!!] failed\n");
}

}  // namespace
}  // namespace tessary
