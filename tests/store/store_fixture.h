#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/core_data.h"
#include "store/persistent_container.h"
#include "tests/support/log_capture.h"
#include "tests/support/temporary_folder.h"

namespace tessary::store::test {

// A store in a fresh temporary app-group folder, with the log captured.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    container_ = std::make_unique<PersistentContainer>(folder_);
    ASSERT_TRUE(container_->isLoaded());
  }
  // Closed before the folder goes.
  void TearDown() override { container_.reset(); }

  std::unique_ptr<CoreData> storeFor(const std::string& userId) {
    return std::make_unique<CoreData>(*container_, userId);
  }

  // The lines written on the core-data channel, with their level marks ("[!!] ...").
  std::vector<std::string> coreDataLines() { return capture_.log().texts("core data"); }

  tessary::test::ScopedLogCapture capture_;
  tessary::test::TemporaryFolder temporary_;
  const std::filesystem::path folder_ = temporary_.path();
  std::unique_ptr<PersistentContainer> container_;
};

}  // namespace tessary::store::test
