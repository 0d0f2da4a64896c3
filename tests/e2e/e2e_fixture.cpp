#include "tests/e2e/e2e_fixture.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/file_url.h"
#include "platform/crypto/sha256.h"
#include "tests/e2e/e2e_settings.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {

std::uint64_t settingFromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::stoull(text);
}

EndToEndTest::EndToEndTest() : random_(settingFromEnvironment("TESSARY_E2E_SEED", 20240611)) {}

void EndToEndTest::SetUp() {
  session_ = std::make_unique<AppSession>();
  service_ = std::make_unique<DevserviceProcess>(TESSARY_DEVSERVICE_PROGRAM, session_->workFolder() / "devservice.out",
                                                 serviceLatencyMs_);
  service_->seedUser(kUserId, kReaderToken);
  ASSERT_TRUE(session_->signIn()) << session_->appOutput();
  ASSERT_TRUE(std::filesystem::is_directory(session_->syncFolder()));
}

void EndToEndTest::TearDown() {
  if (HasFailure()) {
    std::cout << "app output (last 20000 characters):\n";
    const auto output = session_->appOutput();
    std::cout << output.substr(output.size() > 20000 ? output.size() - 20000 : 0) << std::endl;
  }
  session_.reset();
  service_.reset();
}

std::string EndToEndTest::project(const std::string& name) {
  auto& id = projects_[name];
  if (id.empty()) id = service_->seedProject(kUserId, name);
  return id;
}

std::string EndToEndTest::seedServerFile(const std::string& projectName, const std::string& filepath,
                                         const std::string& content) {
  const std::string projectId = projectName.empty() ? std::string() : project(projectName);
  expectFile(projectName.empty() ? filepath : projectName + "/" + filepath, content);
  return service_->seedAsset(kUserId, projectId, filepath, content);
}

void EndToEndTest::changeServerFile(const std::string& projectName, const std::string& filepath,
                                    const std::string& assetId, const std::string& content) {
  const auto file = session_->workFolder() / "server version";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  uploadServerVersion(kReaderToken, project(projectName), assetId, file);
  std::filesystem::remove(file);
  expectFile(projectName + "/" + filepath, content);
}

void EndToEndTest::writeLocalFile(const std::string& relativePath, const std::string& content) {
  const auto path = session_->syncFolder() / relativePath;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  expectFile(relativePath, content);
}

void EndToEndTest::expectFile(const std::string& relativePath, const std::optional<std::string>& content) {
  if (content) {
    expected_[relativePath] = platform::crypto::sha256Hex(*content);
  } else {
    expected_.erase(relativePath);
  }
}

bool EndToEndTest::inStep(bool withStatuses) {
  if (diskFiles(session_->syncFolder()) != expected_) return false;
  try {
    const auto server = serverView(kReaderToken);
    if (server.files != expectedOnServer() || !server.duplicates.empty()) return false;
  } catch (const std::exception&) {
    return false;
  }
  if (!withStatuses) return true;
  const auto statuses = statusDictionary(session_->roots());
  for (const auto& [path, hash] : expected_) {
    const auto status = statuses.find(fileUrlText(session_->syncFolder() / path));
    if (status == statuses.end() || status->second != "Synced") return false;
  }
  // Entries of items that moved or went stay behind by design; only present items are looked at.
  return true;
}

FileTable EndToEndTest::expectedOnServer() const {
  FileTable files = expected_;
  files.insert(hiddenOnServer_.begin(), hiddenOnServer_.end());
  return files;
}

bool EndToEndTest::waitUntilInStep(std::chrono::seconds bound, bool withStatuses) {
  return test::waitFor([&] { return inStep(withStatuses); }, bound);
}

std::string EndToEndTest::differences() {
  std::ostringstream text;
  const auto compare = [&](const char* side, const FileTable& actual, const FileTable& expected) {
    FileTable missing, extra, changed;
    for (const auto& [path, hash] : expected) {
      const auto found = actual.find(path);
      if (found == actual.end()) {
        missing[path] = hash;
      } else if (found->second != hash) {
        changed[path] = found->second;
      }
    }
    for (const auto& [path, hash] : actual) {
      if (!expected.contains(path)) extra[path] = hash;
    }
    text << side << ": missing " << describe(missing) << "\n" << side << ": changed " << describe(changed) << "\n"
         << side << ": unexpected " << describe(extra) << "\n";
  };
  compare("disk", diskFiles(session_->syncFolder()), expected_);
  try {
    const auto server = serverView(kReaderToken);
    compare("server", server.files, expectedOnServer());
    text << "server: " << server.assetCount << " assets, duplicated paths:";
    for (const auto& path : server.duplicates) text << " " << path;
    text << "\n";
  } catch (const std::exception& error) {
    text << "server: unreadable: " << error.what() << "\n";
  }
  std::size_t shown = 0;
  const auto statuses = statusDictionary(session_->roots());
  text << "statuses: " << statuses.size() << " entries\n";
  for (const auto& [path, hash] : expected_) {
    const auto status = statuses.find(fileUrlText(session_->syncFolder() / path));
    if ((status == statuses.end() || status->second != "Synced") && shown++ < 20) {
      text << "  " << path << ": " << (status == statuses.end() ? "(none)" : status->second) << "\n";
    }
  }
  return text.str();
}

void EndToEndTest::expectStoreInStep(const std::set<std::string>& movedByServer) {
  ASSERT_FALSE(session_->appRunning());
  const auto projectOf = [](const std::string& path) -> std::optional<std::string> {
    const auto slash = path.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return path.substr(0, slash);
  };
  std::set<std::string> hiddenProjects;
  for (const auto& [path, hash] : hiddenOnServer_) hiddenProjects.insert(projectOf(path).value_or(""));
  std::map<std::string, std::string> assetRows;
  std::set<std::string> projectRows;
  std::set<std::string> serverIds;
  for (const auto& row : storeRows(session_->roots(), kUserId)) {
    const bool moved = row.kind == "asset" && movedByServer.contains(row.name);
    const bool hidden = row.kind == "project" && hiddenProjects.contains(row.name);
    EXPECT_EQ(row.status, hidden ? "Hidden" : moved ? "Syncing" : "Synced") << row.kind << " " << row.name;
    EXPECT_FALSE(row.serverId.empty()) << row.kind << " " << row.name;
    EXPECT_TRUE(serverIds.insert(row.serverId).second) << "two rows for " << row.serverId;
    if (row.kind == "asset") {
      EXPECT_TRUE(assetRows.emplace(row.name, row.serverId).second) << "two rows for " << row.name;
    } else {
      projectRows.insert(row.name);
    }
  }
  std::set<std::string> expectedProjects;
  const auto onServer = expectedOnServer();
  for (const auto& [path, hash] : onServer) {
    EXPECT_TRUE(assetRows.contains(path)) << "no row for " << path;
    if (const auto project = projectOf(path)) expectedProjects.insert(*project);
  }
  EXPECT_EQ(assetRows.size(), onServer.size());
  EXPECT_EQ(projectRows, expectedProjects);
}

std::string EndToEndTest::randomText(std::size_t size) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  std::string text(size, ' ');
  for (auto& character : text) character = kLetters[letter(random_)];
  return text;
}

}  // namespace tessary::e2e
