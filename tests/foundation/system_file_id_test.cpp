#include "foundation/system_file_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tessary {
namespace {

class SystemFileIdTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-file-id-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(SystemFileIdTest, StaysTheSameAcrossARenameAndDiffersBetweenFiles) {
  const auto original = folder_ / "Photo.jpg";
  const auto other = folder_ / "Other.jpg";
  std::ofstream(original) << "a";
  std::ofstream(other) << "b";

  const auto before = systemFileId(original);
  std::filesystem::rename(original, folder_ / "Renamed.jpg");
  EXPECT_EQ(systemFileId(folder_ / "Renamed.jpg"), before);
  EXPECT_NE(systemFileId(other), before);
  EXPECT_GT(systemFileId(folder_), 0);
}

TEST_F(SystemFileIdTest, ReadsASymbolicLinkItselfNotItsTarget) {
  const auto target = folder_ / "target";
  std::ofstream(target) << "x";
  std::filesystem::create_symlink(target, folder_ / "link");
  EXPECT_NE(systemFileId(folder_ / "link"), systemFileId(target));
  // A dangling link is still an item of its own.
  std::filesystem::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  EXPECT_NO_THROW(systemFileId(folder_ / "dangling"));
}

TEST_F(SystemFileIdTest, ThrowsPathErrorForAMissingItem) {
  try {
    systemFileId(folder_ / "missing.jpg");
    FAIL() << "no error";
  } catch (const PathError& error) {
    EXPECT_EQ(error, PathError::couldNotReadSystemFileId());
    EXPECT_EQ(error.errorCase(), PathError::Case::couldNotReadSystemFileId);
  }
}

}  // namespace
}  // namespace tessary
