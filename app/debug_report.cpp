#include "app/debug_report.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QUuid>
#include <cerrno>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/private_folders.h"
#include "foundation/atomic_file.h"
#include "foundation/defaults_json.h"
#include "foundation/file_descriptor.h"
#include "store/persistent_container.h"

extern char** environ;

namespace tessary::app {
namespace {

namespace fs = std::filesystem;

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

// The report holds the user's e-mail, name and every file name: each of its files is made new,
// readable by the user alone, whatever the umask.
FileDescriptor createPrivateFile(const fs::path& file) {
  FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!descriptor.valid()) throwFileError("Cannot create the file", file, errno);
  return descriptor;
}

// A copy of `source` in the new private file `destination`; false, with nothing left behind, when
// it cannot be made.
bool copyPrivately(const fs::path& source, const fs::path& destination) {
  const FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) return false;
  FileDescriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!to.valid()) return false;
  char buffer[65536];
  for (;;) {
    ssize_t count = ::read(from.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 && to.close() == 0) return true;
    bool written = count > 0;
    for (ssize_t offset = 0; written && offset < count;) {
      const ssize_t done = ::write(to.get(), buffer + offset, static_cast<std::size_t>(count - offset));
      if (done < 0 && errno == EINTR) continue;
      written = done > 0;
      offset += done;
    }
    if (!written) break;
  }
  ::unlink(destination.c_str());
  return false;
}

// A consistent copy of the store file through SQLite's online backup, readable while passes write.
// The copy is set to a rollback journal, so that nobody who opens it replays a write-ahead log beside
// it that belongs to the live store.
void backUpStore(const fs::path& source, const fs::path& destination) {
  if (!fs::exists(source)) throw failure("The store file " + source.string() + " does not exist.");
  // SQLite keeps the mode of a file that is there, and gives it to the copy's journal too.
  createPrivateFile(destination);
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

// Runs the program with its output and errors appended to `file`, open for appending, and waits
// for it. Its exit status is not looked at; a program that cannot be started fails the report,
// which would otherwise go out without its log.
void runInto(const std::vector<std::string>& command, FileDescriptor file) {
  // One descriptor for both streams, appending, so that neither overwrites the other's lines.
  const int descriptor = file.get();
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
  file.reset();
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
    copyPrivately(storeFile.string() + suffix, folder / (std::string(store::kStoreFileName) + suffix));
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

  // Without the empty file there is no journal at all; the report goes on.
  const auto logReportFile = folder / "logReport.txt";
  FileDescriptor logReport(::open(logReportFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (logReport.valid()) runInto(d_.journalCommand, std::move(logReport));
}

std::vector<std::uint8_t> DebugReport::zipFolder(const fs::path& folder) {
  // Made in memory, so that the archive never lies on disk at all.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer != nullptr ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (buffer != nullptr) zip_source_free(buffer);
    throw failure("The debug report could not be zipped.");
  }
  // The buffer outlives the archive, which writes into it when it is closed.
  zip_source_keep(buffer);
  const auto fail = [&](const char* what) {
    zip_discard(archive);
    zip_source_free(buffer);
    return failure(what);
  };
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
    const auto name = entry.path().filename().string();
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      throw fail("The debug report could not be zipped.");
    }
  }
  if (zip_close(archive) != 0) throw fail("The debug report could not be zipped.");

  std::vector<std::uint8_t> bytes;
  zip_stat_t stat;
  zip_stat_init(&stat);
  bool readWhole = zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
                   zip_source_open(buffer) == 0;
  if (readWhole) {
    bytes.resize(stat.size);
    readWhole = zip_source_read(buffer, bytes.data(), stat.size) == static_cast<zip_int64_t>(stat.size);
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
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
  // Only a folder this report made is removed: an item that was there before is not its own.
  bool made = false;
  try {
    makeNewPrivateFolder(folder);
    made = true;
    gather(folder);
    sendAttachment(zipFolder(folder), name + ".zip");
    d_.alerts.runModal({kSuccessMessage, "", {"Ok"}});
  } catch (const std::exception& error) {
    d_.alerts.runModal({kFailureMessage, error.what(), {"Ok"}});
  }
  std::error_code ignored;
  if (made) fs::remove_all(folder, ignored);
}

}  // namespace tessary::app
