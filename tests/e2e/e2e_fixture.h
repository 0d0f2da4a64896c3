#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "tests/e2e/app_session.h"
#include "tests/e2e/devservice_process.h"
#include "tests/e2e/sync_views.h"
#include "tests/support/log_capture.h"

namespace tessary::e2e {

// A number from the environment variable `name`, else `fallback`.
std::uint64_t settingFromEnvironment(const char* name, std::uint64_t fallback);

// The devservice program with one signed-in user, the real app in a private desktop, and the
// files both sides should end with. Files go in through seed/write calls that record them.
class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest();
  void SetUp() override;
  void TearDown() override;

  // A server project, made once per name.
  std::string project(const std::string& name);
  // An asset on the server: in `projectName`, or a scrap when it is empty.
  std::string seedServerFile(const std::string& projectName, const std::string& filepath, const std::string& content);
  // A new version of the project asset `assetId`, uploaded through the API as another client would.
  void changeServerFile(const std::string& projectName, const std::string& filepath, const std::string& assetId,
                        const std::string& content);
  // A file written in the sync folder at `relativePath`.
  void writeLocalFile(const std::string& relativePath, const std::string& content);
  // Expected content of a path changed by other means (a server change), or gone (nullopt).
  void expectFile(const std::string& relativePath, const std::optional<std::string>& content);

  // Disk, server and the published statuses all say what `expected_` says: every file in place
  // with its bytes on both sides (the server also keeps `hiddenOnServer_`), no other file, no
  // duplicate asset, every status "Synced".
  // Without `withStatuses`, disk and server only.
  bool inStep(bool withStatuses = true);
  // Polls until inStep(withStatuses) or `bound` passes.
  bool waitUntilInStep(std::chrono::seconds bound, bool withStatuses = true);
  // What the server should hold: `expected_` and `hiddenOnServer_`.
  FileTable expectedOnServer() const;
  // The differences between `expected_` and what is there, for a failure message.
  std::string differences();
  // The store's rows of the stopped app: one per expected file and project, each with its server id
  // and "Synced". A file the server only moved keeps the "Syncing" its move gave the row (the move
  // neither downloads nor finishes the row): those are named in `movedByServer`. The projects of
  // `hiddenOnServer_` keep their rows, "Hidden", and their files' rows.
  void expectStoreInStep(const std::set<std::string>& movedByServer = {});

  // Random printable text of `size` bytes.
  std::string randomText(std::size_t size);

  // Set by a test's constructor: every API answer of the service comes this much later.
  int serviceLatencyMs_ = 0;
  // The harness reads the service through the app's API code, which logs every call.
  test::ScopedLogCapture quietApiLog_;
  std::unique_ptr<DevserviceProcess> service_;
  std::unique_ptr<AppSession> session_;
  FileTable expected_;
  // Files the server keeps that the folder no longer shows: those of projects the user hid.
  FileTable hiddenOnServer_;
  std::map<std::string, std::string> projects_;
  std::mt19937_64 random_;
};

}  // namespace tessary::e2e
