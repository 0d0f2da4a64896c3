// Faults of the service met by the real app: failed answers, storage limit, cut and slow bodies,
// malformed JSON and a connection dropped after an upload was taken. While the fault lasts no
// local byte is lost and the item shows the status its error calls for; once it is over, a later
// pass (the next launch) carries the change out, and both sides end in step without duplicates.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <iostream>
#include <optional>

#include "foundation/file_url.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

enum class Change { localNewFile, localModifiedFile, serverNewFile };

struct FaultCase {
  const char* name;
  Change change;
  // Sets the fault on the running service.
  std::function<void(DevserviceProcess&)> inject;
  // The status the changed item shows while the fault lasts; nullopt: the pass stops before it.
  std::optional<std::string> statusDuringFault;
};

std::ostream& operator<<(std::ostream& stream, const FaultCase& fault) { return stream << fault.name; }

// The project that holds the items the faults meet.
constexpr const char* kProject = "Faulty";

class ServerFaultsTest : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  std::optional<std::string> statusOf(const std::string& relativePath) {
    const auto statuses = statusDictionary(session_->roots());
    const auto found = statuses.find(fileUrlText(session_->syncFolder() / relativePath));
    if (found == statuses.end()) return std::nullopt;
    return found->second;
  }

  // Restarts the app, which starts a pass at once, and waits for the pass to end.
  bool relaunchAndSync() {
    session_->startApp();
    return test::waitFor([&] { return session_->passesCompleted() > 0; }, 300s);
  }
};

TEST_P(ServerFaultsTest, NoByteIsLostAndALaterPassCarriesTheChangeOut) {
  const FaultCase& fault = GetParam();
  seedServerFile(kProject, "kept.txt", randomText(5000));
  seedServerFile(kProject, "edited.txt", randomText(7000));
  writeLocalFile("scrap.txt", randomText(3000));
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  session_->stopApp(SIGKILL);

  fault.inject(*service_);
  std::string changed;
  std::string content = randomText(64 * 1024);
  switch (fault.change) {
    case Change::localNewFile:
      changed = std::string(kProject) + "/new.txt";
      writeLocalFile(changed, content);
      break;
    case Change::localModifiedFile:
      changed = std::string(kProject) + "/edited.txt";
      writeLocalFile(changed, content);
      break;
    case Change::serverNewFile:
      changed = std::string(kProject) + "/from server.txt";
      seedServerFile(kProject, "from server.txt", content);
      break;
  }
  const FileTable localBefore = diskFiles(session_->syncFolder());
  ASSERT_TRUE(relaunchAndSync()) << "no pass ended while the fault lasted";
  if (fault.statusDuringFault) EXPECT_EQ(statusOf(changed), fault.statusDuringFault);
  // Every file written here is there with its bytes; a download that failed left nothing behind.
  FileTable localDuring = diskFiles(session_->syncFolder());
  if (fault.change == Change::serverNewFile) localDuring.erase(changed);
  EXPECT_EQ(localDuring, localBefore) << describe(localDuring);
  session_->stopApp(SIGKILL);

  service_->clearFaults();
  ASSERT_TRUE(relaunchAndSync());
  ASSERT_TRUE(waitUntilInStep(120s)) << differences();
  session_->stopApp(SIGKILL);
  expectStoreInStep();
}

const std::string kProjectAssets = "/v0.1/projects/*";

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaultsTest,
    ::testing::Values(
        FaultCase{"UploadAnswered500", Change::localNewFile,
                  [](DevserviceProcess& s) { s.answerWith("POST", kProjectAssets, 500, R"({"error":"boom"})"); },
                  "FailedWithApiError"},
        FaultCase{"UploadOverTheStorageLimit", Change::localNewFile,
                  [](DevserviceProcess& s) { s.answerWith("POST", kProjectAssets, 413, R"({"error":"full"})"); },
                  "FailedOverStorageLimit"},
        FaultCase{"UploadAnswerMalformed", Change::localNewFile,
                  [](DevserviceProcess& s) { s.answerWith("POST", kProjectAssets, 201, "{\"assetId\": [1, 2"); },
                  "FailedWithApiError"},
        FaultCase{"UploadTakenButConnectionDropped", Change::localNewFile,
                  [](DevserviceProcess& s) { s.cutAnswers("POST", kProjectAssets, 10); }, "FailedWithApiError"},
        FaultCase{"NewVersionAnswered500", Change::localModifiedFile,
                  [](DevserviceProcess& s) { s.answerWith("POST", kProjectAssets, 500, R"({"error":"boom"})"); },
                  "FailedWithApiError"},
        FaultCase{"NewVersionTakenButConnectionDropped", Change::localModifiedFile,
                  [](DevserviceProcess& s) { s.cutAnswers("POST", kProjectAssets, 0); }, "FailedWithApiError"},
        FaultCase{"DownloadBodyCut", Change::serverNewFile,
                  [](DevserviceProcess& s) { s.cutAnswers("GET", "/files/*", 1000); }, "FailedWithApiError"},
        FaultCase{"DownloadAnswered500", Change::serverNewFile,
                  [](DevserviceProcess& s) { s.answerWith("GET", "/files/*", 500, "oops", "text/plain"); },
                  "FailedWithApiError"},
        FaultCase{"DownloadSlow", Change::serverNewFile,
                  [](DevserviceProcess& s) { s.trickleAnswers("GET", "/files/*", 4096, 20); }, "Synced"},
        FaultCase{"AssetListMalformed", Change::localNewFile,
                  [](DevserviceProcess& s) { s.answerWith("GET", "/v0.1/projects/*", 200, "{\"assets\": [{"); },
                  std::nullopt},
        FaultCase{"ProjectListAnswered500", Change::serverNewFile,
                  [](DevserviceProcess& s) { s.answerWith("GET", "/v0.1/projects", 500, R"({"error":"boom"})"); },
                  std::nullopt}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary::e2e
