// A file whose bytes are not those the server's record names (an answer that ends early under a short
// length, or other bytes of the right length) never takes a place on disk: through the app's real
// pass over a real folder, store and devservice, nothing is renamed, the row keeps what it had, the
// item shows the failure with one log line, and once the fault is gone the next pass downloads the
// file whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api/download.h"
#include "foundation/log.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using namespace std::chrono_literals;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

enum class Change { newServerFile, serverFileModified };
enum class Place { projectAsset, scrap };
enum class Fault { shortLength, otherBytes };

struct VerificationCase {
  Change change;
  Place place;
  Fault fault;
};

std::ostream& operator<<(std::ostream& out, const VerificationCase& c) {
  return out << (c.change == Change::newServerFile ? "NewServerFile" : "ServerFileModified")
             << (c.place == Place::projectAsset ? "ProjectAsset" : "Scrap")
             << (c.fault == Fault::shortLength ? "ShortLength" : "OtherBytes");
}

// Larger than one piece of the service's streaming and of the client's buffers.
std::string serverBytes() {
  std::string bytes(200 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + (i * 7) % 26);
  return bytes;
}

// What shows that a file was left alone: its bytes, its file number and its modification time.
struct FileState {
  std::string bytes;
  std::string fileNumber;
  fs::file_time_type modified;

  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& state, std::ostream* out) {
  *out << state.bytes.size() << " bytes, file number " << state.fileNumber << ", modified at "
       << state.modified.time_since_epoch().count();
}

class DownloadVerificationTest : public RealPassFixture, public ::testing::WithParamInterface<VerificationCase> {
 protected:
  FileState stateOf(const fs::path& file) { return {readFile(file), fileNumberOf(file), fs::last_write_time(file)}; }

  // The download temporaries left anywhere in the sync folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(syncDirectory)) {
      if (Api::Download::isTemporaryName(entry.path().filename().string())) left.push_back(entry.path());
    }
    return left;
  }

  // The lines written to the log (below-minimum debug lines not counted) at notice level or above.
  std::vector<std::string> noticesAndAbove() {
    std::vector<std::string> lines;
    for (const auto& entry : capture.log().entries()) {
      if (entry.type != Log::EntryType::info && entry.type != Log::EntryType::debug) lines.push_back(entry.text);
    }
    return lines;
  }

  void setFault(Fault fault) {
    if (fault == Fault::shortLength) {
      service.shortenAnswers({"GET", "/files/*"}, 1000);
    } else {
      service.garbleAnswers({"GET", "/files/*"});
    }
  }
};

TEST_P(DownloadVerificationTest, BytesThatAreNotTheRecordsNeverLandAndTheNextPassDownloadsThemWhole) {
  const VerificationCase c = GetParam();
  const std::string content = serverBytes();
  std::optional<store::CDProjectReadOnly> album;
  if (c.place == Place::projectAsset) album = syncedProject("p1", "Album");
  const std::string projectId = album ? "p1" : "";
  const fs::path file = syncDirectory / (album ? "Album/song.bin" : "song.bin");

  std::string assetId;
  std::optional<FileState> before;
  if (c.change == Change::serverFileModified) {
    const auto row = syncedFile(album ? &*album : nullptr, "song.bin", "the old bytes");
    assetId = *row.apiAssetId;
    service.changeAsset(assetId, std::nullopt, content);
    before = stateOf(file);
  } else {
    assetId = seedServerAsset(projectId, "song.bin", content).assetId;
  }
  const auto rowsBefore = album ? cd->loadProjectAssets("p1") : cd->loadScraps();
  setFault(c.fault);
  capture.log().clear();

  runPass();

  if (before) {
    EXPECT_EQ(stateOf(file), *before) << "the old file is untouched";
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_THAT(leftovers(), IsEmpty());
  EXPECT_EQ(statusOf(file), "SyncFailed");
  const auto rowsAfter = album ? cd->loadProjectAssets("p1") : cd->loadScraps();
  if (c.change == Change::newServerFile) {
    EXPECT_THAT(rowsAfter, IsEmpty()) << "no row says the file is here";
  } else {
    ASSERT_EQ(rowsAfter.size(), 1u);
    const auto& row = rowsAfter[0];
    const auto& old = rowsBefore.at(0);
    EXPECT_EQ(row.apiCurrentVersion, old.apiCurrentVersion);
    EXPECT_EQ(row.apiOriginalHash, old.apiOriginalHash);
    EXPECT_EQ(row.systemFileId, old.systemFileId);
    EXPECT_EQ(row.lastSyncDate, old.lastSyncDate);
    EXPECT_EQ(row.syncStatus, "SyncFailed");
  }
  const auto lines = noticesAndAbove();
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  EXPECT_THAT(lines[0], testing::HasSubstr("the download was dropped"));

  service.clearFaults();
  clock.advance(2s);
  runPass();

  EXPECT_TRUE(readFile(file) == content) << "the next pass downloads the file whole";
  EXPECT_EQ(statusOf(file), "Synced");
  EXPECT_THAT(leftovers(), IsEmpty());
  const auto rows = album ? cd->loadProjectAssets("p1") : cd->loadScraps();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].apiAssetId, assetId);
  EXPECT_EQ(rows[0].apiCurrentVersion, c.change == Change::serverFileModified ? 2 : 1);
  EXPECT_EQ(rows[0].syncStatus, "Synced");
  EXPECT_EQ(rows[0].systemFileId, fileNumberOf(file));
  EXPECT_THAT(requestsWith("POST"), IsEmpty()) << "nothing went up";
  EXPECT_THAT(requestsWith("PUT"), IsEmpty());
}

std::vector<VerificationCase> allCases() {
  std::vector<VerificationCase> cases;
  for (const Change change : {Change::newServerFile, Change::serverFileModified}) {
    for (const Place place : {Place::projectAsset, Place::scrap}) {
      for (const Fault fault : {Fault::shortLength, Fault::otherBytes}) cases.push_back({change, place, fault});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadVerificationTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<VerificationCase>& info) {
                           return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace tessary::test
