#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/core_data.h"
#include "store/persistent_container.h"
#include "tests/support/log_capture.h"

namespace tessary::store::test {

// A store in a fresh temporary app-group folder, with the log captured.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    container_ = std::make_unique<PersistentContainer>(folder_);
    ASSERT_TRUE(container_->isLoaded());
  }
  void TearDown() override {
    container_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::unique_ptr<CoreData> storeFor(const std::string& userId) {
    return std::make_unique<CoreData>(*container_, userId);
  }

  // The lines written on the core-data channel, with their level marks ("[!!] ...").
  std::vector<std::string> coreDataLines() { return capture_.log().texts("core data"); }

  tessary::test::ScopedLogCapture capture_;
  std::filesystem::path folder_;
  std::unique_ptr<PersistentContainer> container_;
};

}  // namespace tessary::store::test
