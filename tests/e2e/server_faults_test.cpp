// Faults of the service met by the real app: failed answers, the storage limit, cut and slow bodies,
// malformed JSON, a connection dropped while an upload is sent and one dropped after the service
// took the upload. While the fault lasts no local byte is lost and the item shows the status its
// error calls for; once it is over, a later pass (the next launch) carries the change out, and both
// sides end in step without a duplicate asset or a copy-named file. An upload whose answer is lost
// on a kept connection is also completed by the app that keeps running.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <iostream>
#include <optional>

#include "foundation/file_url.h"
#include "platform/crypto/sha256.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {
namespace {

using namespace std::chrono_literals;

enum class Change { localNewFile, localModifiedFile, serverNewFile, serverModifiedFile };

struct FaultCase {
  std::string name;
  Change change;
  // Sets the fault on the running service.
  std::function<void(DevserviceProcess&)> inject;
  // The status the changed item shows while the fault lasts; nullopt: it has none (the pass stops
  // before the item, or a failed download of a new server file, which writes no status).
  std::optional<std::string> statusDuringFault;
  // A line the app logs while the fault lasts; empty: none is looked for.
  std::string lineDuringFault = {};
  // The storage-limit alert stays open and holds the pass, so the pass does not end.
  bool alertHoldsThePass = false;
  // The changed file's size.
  std::size_t changedBytes = 64 * 1024;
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

  // Makes the change the fault meets; returns the changed item's path and its new bytes.
  std::pair<std::string, std::string> makeChange(Change change, std::size_t bytes, const std::string& keptAssetId) {
    const std::string content = randomText(bytes);
    const std::string folder = std::string(kProject) + "/";
    switch (change) {
      case Change::localNewFile:
        writeLocalFile(folder + "new.txt", content);
        return {folder + "new.txt", content};
      case Change::localModifiedFile:
        writeLocalFile(folder + "edited.txt", content);
        return {folder + "edited.txt", content};
      case Change::serverNewFile:
        seedServerFile(kProject, "from server.txt", content);
        return {folder + "from server.txt", content};
      case Change::serverModifiedFile:
        changeServerFile(kProject, "kept.txt", keptAssetId, content);
        return {folder + "kept.txt", content};
    }
    return {};
  }
};

TEST_P(ServerFaultsTest, NoByteIsLostAndALaterPassCarriesTheChangeOut) {
  const FaultCase& fault = GetParam();
  const std::string keptAssetId = seedServerFile(kProject, "kept.txt", randomText(5000));
  seedServerFile(kProject, "edited.txt", randomText(7000));
  seedServerFile("", "server scrap.txt", randomText(2000));
  writeLocalFile("scrap.txt", randomText(3000));
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  session_->stopApp(SIGKILL);

  const auto [changed, content] = makeChange(fault.change, fault.changedBytes, keptAssetId);
  // The local changes are on disk now; server changes reach it only when carried out.
  FileTable expectedDuring = diskFiles(session_->syncFolder());
  const bool carriedOutDuringFault = fault.statusDuringFault == "Synced";
  if (carriedOutDuringFault) expectedDuring[changed] = platform::crypto::sha256Hex(content);
  fault.inject(*service_);

  if (fault.alertHoldsThePass) {
    session_->startApp();
    ASSERT_TRUE(test::waitFor([&] { return statusOf(changed) == fault.statusDuringFault; }, 300s))
        << "the item never showed " << *fault.statusDuringFault << "; it shows "
        << statusOf(changed).value_or("(none)");
  } else {
    ASSERT_TRUE(relaunchAndSync()) << "no pass ended while the fault lasted";
    EXPECT_EQ(statusOf(changed), fault.statusDuringFault);
  }
  if (!fault.lineDuringFault.empty()) {
    EXPECT_NE(session_->outputSinceLaunch().find(fault.lineDuringFault), std::string::npos)
        << "no line \"" << fault.lineDuringFault << "\"";
  }
  // Every file is there with the bytes it had or was given; a failed download left nothing behind
  // and replaced nothing.
  const FileTable localDuring = diskFiles(session_->syncFolder());
  EXPECT_EQ(localDuring, expectedDuring) << describe(localDuring);
  session_->stopApp(SIGKILL);

  service_->clearFaults();
  ASSERT_TRUE(relaunchAndSync());
  ASSERT_TRUE(waitUntilInStep(120s)) << differences();
  session_->stopApp(SIGKILL);
  expectStoreInStep();
}

const std::string kProjectRoutes = "/v0.1/projects/*";
const std::string kFiles = "/files/*";
constexpr const char* kBoom = R"({"error":"boom"})";
constexpr const char* kListFailed = "Aborting sync, could not retrieve list from API";
constexpr const char* kListUnreadable = "Aborting sync, could not load data sources";
constexpr const char* kDownloadDropped = "the download was dropped";

// Every upload goes to a project route: a new asset to .../assets, a new version to
// .../assets/{assetId}/versions.
std::vector<FaultCase> uploadCases(const std::string& prefix, Change change) {
  const auto name = [&](const char* what) { return prefix + what; };
  return {
      {name("Answered500"), change,
       [](DevserviceProcess& s) { s.answerWith("POST", kProjectRoutes, 500, kBoom); }, "FailedWithApiError"},
      // The storage-limit alert comes up and holds the pass; nobody answers it here.
      {name("OverTheStorageLimit"), change,
       [](DevserviceProcess& s) { s.answerWith("POST", kProjectRoutes, 413, R"({"error":"full"})"); },
       "FailedOverStorageLimit", "", true},
      // An answer that cannot be read is no API error: the generic failure.
      {name("AnswerMalformed"), change,
       [](DevserviceProcess& s) { s.answerWith("POST", kProjectRoutes, 201, R"({"assetId": [1, 2)"); },
       "SyncFailed"},
      // Larger than the socket buffers take: the app is still sending when the connection goes.
      {name("DroppedWhileSent"), change,
       [](DevserviceProcess& s) { s.dropRequests("POST", kProjectRoutes, 4096); }, "FailedWithApiError", "", false,
       8 * 1024 * 1024},
      // The service took the upload; its answer broke off. The next pass must not send it again.
      {name("TakenButAnswerCut"), change,
       [](DevserviceProcess& s) { s.cutAnswers("POST", kProjectRoutes, 10); }, "FailedWithApiError"},
      {name("TakenButNothingAnswered"), change,
       [](DevserviceProcess& s) { s.cutAnswers("POST", kProjectRoutes, 0); }, "FailedWithApiError"},
      // Slow, well within the stall bound: the upload completes.
      {name("AnswerSlow"), change,
       [](DevserviceProcess& s) { s.trickleAnswers("POST", kProjectRoutes, 32, 25); }, "Synced"},
  };
}

std::vector<FaultCase> downloadCases(const std::string& prefix, Change change,
                                     const std::optional<std::string>& failedStatus) {
  const auto name = [&](const char* what) { return prefix + what; };
  return {
      {name("Answered500"), change,
       [](DevserviceProcess& s) { s.answerWith("GET", kFiles, 500, "oops", "text/plain"); }, failedStatus},
      {name("BodyCut"), change, [](DevserviceProcess& s) { s.cutAnswers("GET", kFiles, 1000); },
       failedStatus},
      // Complete answers whose bytes are not those the record's hash names: nothing takes a place.
      {name("ShortLength"), change, [](DevserviceProcess& s) { s.shortenAnswers("GET", kFiles, 1000); },
       "SyncFailed", kDownloadDropped},
      {name("OtherBytes"), change, [](DevserviceProcess& s) { s.garbleAnswers("GET", kFiles); }, "SyncFailed",
       kDownloadDropped},
      {name("Slow"), change, [](DevserviceProcess& s) { s.trickleAnswers("GET", kFiles, 4096, 20); },
       "Synced"},
  };
}

std::vector<FaultCase> listCases() {
  return {
      {"ProjectListAnswered500", Change::serverNewFile,
       [](DevserviceProcess& s) { s.answerWith("GET", "/v0.1/projects", 500, kBoom); }, std::nullopt, kListFailed},
      {"ScrapListAnswered500", Change::localNewFile,
       [](DevserviceProcess& s) { s.answerWith("GET", "/v0.1/assets", 500, kBoom); }, std::nullopt, kListFailed},
      {"AssetListMalformed", Change::localNewFile,
       [](DevserviceProcess& s) { s.answerWith("GET", kProjectRoutes, 200, R"({"assets": [{)"); }, std::nullopt,
       kListUnreadable},
      {"AssetListCut", Change::serverNewFile, [](DevserviceProcess& s) { s.cutAnswers("GET", kProjectRoutes, 100); },
       std::nullopt, kListUnreadable},
      {"ListsSlow", Change::localNewFile,
       [](DevserviceProcess& s) {
         s.trickleAnswers("GET", "/v0.1/projects", 64, 20);
         s.trickleAnswers("GET", kProjectRoutes, 64, 20);
       },
       "Synced"},
  };
}

std::vector<FaultCase> allCases() {
  std::vector<FaultCase> cases;
  for (auto part : {uploadCases("Upload", Change::localNewFile), uploadCases("NewVersion", Change::localModifiedFile),
                    // A failed download of a new server file leaves no row, and shows the failure where
                    // the file was going.
                    downloadCases("Download", Change::serverNewFile, "FailedWithApiError"),
                    downloadCases("DownloadNewVersion", Change::serverModifiedFile, "FailedWithApiError"),
                    listCases()}) {
    cases.insert(cases.end(), part.begin(), part.end());
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerFaultsTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The service takes an upload and the connection it went over, one the app kept from its earlier
// requests, closes before any byte of the answer; the app runs on. The upload crossed the wire once,
// and a later pass of the same app finds what the service took and completes the item: no second
// asset or version, no copy name, no rename.
struct LostAnswerCase {
  std::string name;
  // Where the changed file lies: in kProject, or a scrap.
  bool inProject;
  // The file is on both sides already and the change is its new version.
  bool newVersion;
};

std::ostream& operator<<(std::ostream& stream, const LostAnswerCase& lost) { return stream << lost.name; }

class LostUploadAnswerTest : public EndToEndTest, public ::testing::WithParamInterface<LostAnswerCase> {
 protected:
  std::optional<std::string> statusOf(const std::string& relativePath) {
    const auto statuses = statusDictionary(session_->roots());
    const auto found = statuses.find(fileUrlText(session_->syncFolder() / relativePath));
    if (found == statuses.end()) return std::nullopt;
    return found->second;
  }

  // The uploads logged so far whose file part is named `fileName`.
  std::size_t uploadsOf(const std::string& fileName) {
    std::size_t count = 0;
    for (const auto& request : service_->requests()) {
      for (const auto& part : request.at("parts")) {
        if (part.at("name") == "file" && part.at("filename") == fileName) ++count;
      }
    }
    return count;
  }
};

TEST_P(LostUploadAnswerTest, TheUploadIsTakenOnceAndTheRunningAppCompletesTheItem) {
  const LostAnswerCase& lost = GetParam();
  const std::string name = "k.bin";
  const std::string path = lost.inProject ? std::string(kProject) + "/" + name : name;
  seedServerFile(kProject, "kept.txt", randomText(5000));
  if (lost.newVersion) seedServerFile(lost.inProject ? kProject : "", name, randomText(7000));
  session_->startApp();
  ASSERT_TRUE(waitUntilInStep(300s)) << differences();
  ASSERT_TRUE(test::waitFor([&] { return session_->idle(1); }, 120s)) << "a pass did not end";
  const auto passesBefore = session_->passesCompleted();
  service_->dropAnswers("POST", lost.inProject ? kProjectRoutes : "/v0.1/assets*");
  service_->clearRequests();

  writeLocalFile(path, randomText(64 * 1024));
  ASSERT_TRUE(test::waitFor(
      [&] { return statusOf(path) == "FailedWithApiError" && session_->idle(passesBefore + 1); }, 120s))
      << "the upload never failed; it shows " << statusOf(path).value_or("(none)");
  EXPECT_EQ(uploadsOf(name), 1u) << "the upload was sent again";
  service_->clearFaults();
  // The user's next change starts the next pass at once; without it the retry after a failed pass
  // would come 30 s later.
  writeLocalFile(std::string(kProject) + "/next.txt", randomText(100));

  EXPECT_TRUE(waitUntilInStep(120s)) << differences();
  EXPECT_EQ(uploadsOf(name), 1u) << "the file was uploaded again";
  for (const auto& request : service_->requests()) {
    EXPECT_NE(request.at("method"), "PUT") << request.at("target").get<std::string>() << " was renamed";
  }
  EXPECT_EQ(session_->launches(), 1);
  session_->stopApp(SIGKILL);
  expectStoreInStep();
}

INSTANTIATE_TEST_SUITE_P(LostAnswer, LostUploadAnswerTest,
                         ::testing::Values(LostAnswerCase{"NewFile", true, false},
                                           LostAnswerCase{"NewVersion", true, true},
                                           LostAnswerCase{"NewScrap", false, false},
                                           LostAnswerCase{"NewScrapVersion", false, true}),
                         [](const ::testing::TestParamInfo<LostAnswerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessary::e2e
