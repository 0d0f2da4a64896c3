#include "app/debug_report.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QUuid>
#include <cerrno>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "foundation/atomic_file.h"
#include "foundation/defaults_json.h"
#include "store/persistent_container.h"

extern char** environ;

namespace tessary::app {
namespace {

namespace fs = std::filesystem;

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

// A consistent copy of the store file through SQLite's online backup, readable while passes write.
// The copy is set to a rollback journal, so that nobody who opens it replays a write-ahead log beside
// it that belongs to the live store.
void backUpStore(const fs::path& source, const fs::path& destination) {
  if (!fs::exists(source)) throw failure("The store file " + source.string() + " does not exist.");
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  const auto close = [&] {
    sqlite3_close(from);
    sqlite3_close(to);
  };
  if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_open_v2(destination.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(from != nullptr && to == nullptr ? to : from);
    close();
    throw failure("The store could not be opened for its copy: " + message);
  }
  sqlite3_busy_timeout(from, 15000);
  auto* backup = sqlite3_backup_init(to, "main", from, "main");
  int step = backup != nullptr ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
  if (backup != nullptr) sqlite3_backup_finish(backup);
  if (step == SQLITE_DONE) step = sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  const std::string message = sqlite3_errmsg(to);
  close();
  if (step != SQLITE_OK && step != SQLITE_DONE) throw failure("The store could not be copied: " + message);
}

void writeText(const fs::path& file, const std::string& text) { defaults::replaceFileContents(file, text); }

std::string describe(const defaults::DefaultsDictionary& dictionary) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : dictionary) json[key] = defaults::toJson(value);
  return json.dump(2);
}

// Runs the program with its output and errors appended to `file`, and waits for it. Its exit
// status is not looked at; a program that cannot be started fails the report, which would
// otherwise go out without its log.
void runInto(const std::vector<std::string>& command, const fs::path& file) {
  // One descriptor for both streams, appending, so that neither overwrites the other's lines.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, descriptor, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, descriptor, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> arguments;
  for (const auto& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(descriptor);
  if (spawned != 0) {
    throw failure("The journal (" + command.front() + ") could not be started: " +
                  std::generic_category().message(spawned));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> DebugReport::defaultJournalCommand() {
  return {"journalctl", "--no-pager", "--output=short-iso", "--since=-24h",
          "--identifier=Tessary App", "--identifier=Tessary FinderSync"};
}

DebugReport::DebugReport(Dependencies dependencies) : d_(std::move(dependencies)) {}

void DebugReport::gather(const fs::path& folder) {
  const auto storeFile = d_.appGroupContainer / store::kStoreFileName;
  backUpStore(storeFile, folder / store::kStoreFileName);
  for (const char* suffix : {"-shm", "-wal"}) {
    std::error_code ignored;
    fs::copy_file(storeFile.string() + suffix, folder / (std::string(store::kStoreFileName) + suffix), ignored);
  }

  std::vector<std::string> items;
  try {
    items = d_.syncFolderItems();
  } catch (...) {
    // No user or no folder: an empty listing.
  }
  std::string listing;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (index > 0) listing += '\n';
    listing += items[index];
  }
  writeText(folder / "SyncFolderContents.txt", listing);
  writeText(folder / "StandardDefaults.txt", describe(d_.standardDefaults.dictionaryRepresentation()));
  writeText(folder / "GroupDefaults.txt", describe(d_.appGroupDefaults.dictionaryRepresentation()));

  const auto logReport = folder / "logReport.txt";
  // Without the empty file there is no journal at all; the report goes on.
  if (std::ofstream(logReport, std::ios::binary | std::ios::trunc)) runInto(d_.journalCommand, logReport);
}

std::vector<std::uint8_t> DebugReport::zipFolder(const fs::path& folder) {
  const auto archivePath = folder.string() + ".zip";
  int error = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (archive == nullptr) throw failure("The debug report could not be zipped.");
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
    const auto name = entry.path().filename().string();
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      zip_discard(archive);
      throw failure("The debug report could not be zipped.");
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    std::error_code ignored;
    fs::remove(archivePath, ignored);
    throw failure("The debug report could not be zipped.");
  }
  std::ifstream in(archivePath, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool readWhole = !in.bad();
  std::error_code ignored;
  fs::remove(archivePath, ignored);
  if (!readWhole) throw failure("The debug report could not be read back.");
  return bytes;
}

namespace {

// Why the client did not take the report, for the failure alert.
std::string refusalReason(crash_report::CaptureResult result) {
  const std::string prefix = "The crash-report client did not take the report: ";
  switch (result) {
    case crash_report::CaptureResult::taken:
      break;
    case crash_report::CaptureResult::queueFull:
      return prefix + "too many reports wait to be sent.";
    case crash_report::CaptureResult::stopping:
      return prefix + "it is shutting down.";
    case crash_report::CaptureResult::notWritten:
      return prefix + "the report could not be prepared for sending.";
  }
  return prefix + "unknown reason.";
}

}  // namespace

void DebugReport::sendAttachment(std::vector<std::uint8_t> archive, const std::string& archiveName) {
  crash_report::Event event;
  event.level = crash_report::Level::info;
  event.message = kEventMessage;
  event.userId = d_.currentUserId();
  event.attachments.push_back({archiveName, "application/zip", std::move(archive)});
  const auto result = d_.crashReporter.captureEvent(std::move(event));
  if (result != crash_report::CaptureResult::taken) throw failure(refusalReason(result));
}

void DebugReport::send() {
  const auto name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  const auto folder = d_.temporaryDirectory / name;
  try {
    fs::create_directories(folder);
    gather(folder);
    sendAttachment(zipFolder(folder), name + ".zip");
    d_.alerts.runModal({kSuccessMessage, "", {"Ok"}});
  } catch (const std::exception& error) {
    d_.alerts.runModal({kFailureMessage, error.what(), {"Ok"}});
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace tessary::app
