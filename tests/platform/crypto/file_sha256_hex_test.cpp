#include "platform/crypto/file_sha256_hex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/crypto/sha256.h"
#include "tests/support/temporary_folder.h"

namespace tessary::platform::crypto {
namespace {

struct KnownDigest {
  const char* name;
  std::string content;
  const char* hex;
};

TEST(FileSha256HexTest, GivesTheStandardDigestsAsLowercaseHex) {
  const KnownDigest cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  test::TemporaryFolder folder;
  for (const auto& known : cases) {
    SCOPED_TRACE(known.name);
    EXPECT_EQ(fileSha256Hex(test::writeFile(folder.path() / "f", known.content)), known.hex);
    EXPECT_EQ(sha256Hex(known.content), known.hex);
  }
}

TEST(FileSha256HexTest, AFileLargerThanTheBufferHashesAsIfReadIn64ByteBlocks) {
  // Several buffers and a ragged end, with bytes that differ from block to block.
  std::string content(2 * (1 << 20) + 12345, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  test::TemporaryFolder folder;
  const auto file = test::writeFile(folder.path() / "big.bin", content);

  Sha256 blockwise;
  for (std::size_t offset = 0; offset < content.size(); offset += 64) {
    blockwise.update(std::string_view(content).substr(offset, 64));
  }
  EXPECT_EQ(fileSha256Hex(file), blockwise.finishHex());
}

TEST(FileSha256HexTest, AFileThatCannotBeReadFailsWithTheFileSystemsError) {
  test::TemporaryFolder folder;
  try {
    fileSha256Hex(folder.path() / "missing.txt");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), ENOENT);
    EXPECT_EQ(error.path1(), folder.path() / "missing.txt");
  }
  try {
    fileSha256Hex(folder.path());
    ADD_FAILURE() << "no error for a folder";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code().value(), EISDIR);
  }
}

}  // namespace
}  // namespace tessary::platform::crypto
