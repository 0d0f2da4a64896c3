// A write reads the whole file, changes its keys and replaces the file. When the file is there but
// cannot be read, the write must fail and leave it alone: writing only its own keys would drop all
// the others.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/defaults_suite.h"
#include "tests/foundation/defaults/defaults_test_values.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/without_privileged_file_access.h"

namespace tessary::defaults {
namespace {

using test::readFile;
using test::writeFile;

// Every entry of `folder` with what it is: a file with its bytes, a symbolic link with its target,
// or a folder. A refused write must leave all of it as it was, temporary files included.
std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto& path = entry.path();
    if (entry.is_symlink()) {
      state[path.filename()] = "link to " + std::filesystem::read_symlink(path).string();
    } else if (entry.is_directory()) {
      state[path.filename()] = "folder";
    } else {
      state[path.filename()] = "file: " + readFile(path);
    }
  }
  return state;
}

// One attempt of a write and of the read after it. The error is kept as thrown and looked at only
// later: the sanitizers' checks of a polymorphic object need a free file descriptor.
struct Attempt {
  std::string write;
  std::exception_ptr error;
  bool readThrew = false;
  DefaultsDictionary readValues;
};

// Tries every kind of write on `suite`, and a read after each. Makes no assertion, so that it can run
// where the process cannot open files.
std::vector<Attempt> attemptEveryWrite(DefaultsSuite& suite) {
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"set", [&] { suite.set("key", integer(1)); }},
      {"set several", [&] { suite.set(DefaultsDictionary{{"key", integer(1)}, {"other", text("x")}}); }},
      {"remove", [&] { suite.remove("good"); }},
      {"set a text dictionary",
       [&] {
         suite.setTextDictionary("key", [](const auto& visit) { visit("a", "x"); }, {{"other", text("x")}});
       }},
  };
  std::vector<Attempt> attempts;
  for (const auto& [name, write] : writes) {
    Attempt attempt;
    attempt.write = name;
    try {
      write();
    } catch (...) {
      attempt.error = std::current_exception();
    }
    try {
      attempt.readValues = suite.dictionaryRepresentation();
    } catch (...) {
      attempt.readThrew = true;
    }
    attempts.push_back(std::move(attempt));
  }
  return attempts;
}

// Each write failed with `expected`, naming the file; reads answered an empty suite without failing.
void expectEveryWriteRefused(const std::vector<Attempt>& attempts, std::errc expected,
                             const std::filesystem::path& file) {
  for (const auto& attempt : attempts) {
    SCOPED_TRACE(attempt.write);
    ASSERT_TRUE(attempt.error) << "the write did not fail";
    try {
      std::rethrow_exception(attempt.error);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::make_error_code(expected)) << error.what();
      EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not a system_error: " << error.what();
    }
    EXPECT_FALSE(attempt.readThrew);
    EXPECT_TRUE(attempt.readValues.empty());
  }
}

class DefaultsSuiteUnreadableFileTest : public testing::Test {
 protected:
  test::TemporaryFolder folder_;
  std::filesystem::path file_ = folder_.path() / "suite.json";
  DefaultsSuite suite_{file_};
};

// What sits at the suite's path, and the error a write over it reports.

struct UnreadableCase {
  const char* name;
  std::function<void(const std::filesystem::path& file)> make;
  std::errc error;
};

void PrintTo(const UnreadableCase& unreadable, std::ostream* out) { *out << unreadable.name; }

class DefaultsSuiteUnreadable : public DefaultsSuiteUnreadableFileTest,
                                public testing::WithParamInterface<UnreadableCase> {};

TEST_P(DefaultsSuiteUnreadable, WritesFailAndLeaveTheFileAsItWas) {
  GetParam().make(file_);
  const auto before = folderState(folder_.path());
  const auto attempts = attemptEveryWrite(suite_);
  expectEveryWriteRefused(attempts, GetParam().error, file_);
  EXPECT_EQ(folderState(folder_.path()), before);
}

std::function<void(const std::filesystem::path&)> fileHolding(std::string contents) {
  return [contents](const std::filesystem::path& file) { writeFile(file, contents); };
}

std::function<void(const std::filesystem::path&)> linkTo(std::filesystem::path target) {
  return [target](const std::filesystem::path& file) { std::filesystem::create_symlink(target, file); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultsSuiteUnreadable,
    testing::Values(
        UnreadableCase{"NotJson", fileHolding("not json"), std::errc::bad_message},
        UnreadableCase{"CutOff", fileHolding(R"({"good": {"integer": 1}, "other": {"str)"), std::errc::bad_message},
        UnreadableCase{"EmptyFile", fileHolding(""), std::errc::bad_message},
        UnreadableCase{"NotUtf8", fileHolding("{\"good\": {\"string\": \"\xff\"}}"), std::errc::bad_message},
        UnreadableCase{"ArrayInsteadOfObject", fileHolding(R"([{"integer": 1}])"), std::errc::bad_message},
        UnreadableCase{"TextInsteadOfObject", fileHolding(R"("text")"), std::errc::bad_message},
        UnreadableCase{"Folder",
                       [](const std::filesystem::path& file) { std::filesystem::create_directory(file); },
                       std::errc::is_a_directory},
        // A link to itself.
        UnreadableCase{"SymbolicLinkLoop", linkTo("suite.json"), std::errc::too_many_symbolic_link_levels},
        // Opens, then fails to read: nothing is mapped at offset 0 of a process's memory.
        UnreadableCase{"ReadFailsAfterOpening", linkTo("/proc/self/mem"), std::errc::io_error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DefaultsSuiteUnreadableFileTest, WritesFailWhenTheFileMayNotBeRead) {
  suite_.set(DefaultsDictionary{{"good", integer(1)}, {"also", text("x")}});
  // Anyone may write into the folder, so only the read stands in the write's way.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
  std::filesystem::permissions(file_, std::filesystem::perms::none);
  const auto before = folderState(folder_.path());

  std::vector<Attempt> attempts;
  {
    test::WithoutPrivilegedFileAccess unprivileged;
    if (!unprivileged.effective()) GTEST_SKIP() << "cannot give up root's file access";
    attempts = attemptEveryWrite(suite_);
  }
  expectEveryWriteRefused(attempts, std::errc::permission_denied, file_);
  EXPECT_EQ(folderState(folder_.path()), before);
}

// Every file descriptor in use for as long as this lives: the soft limit is lowered and the free
// descriptors below it are taken.
class AllFileDescriptorsTaken {
 public:
  AllFileDescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 64);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(descriptor);
  }
  AllFileDescriptorsTaken(const AllFileDescriptorsTaken&) = delete;
  AllFileDescriptorsTaken& operator=(const AllFileDescriptorsTaken&) = delete;
  ~AllFileDescriptorsTaken() {
    for (const int descriptor : taken_) ::close(descriptor);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(DefaultsSuiteUnreadableFileTest, WritesFailWhenNoFileDescriptorIsFree) {
  suite_.set(DefaultsDictionary{{"good", integer(1)}, {"also", text("x")}});
  const auto before = folderState(folder_.path());

  std::vector<Attempt> attempts;
  {
    AllFileDescriptorsTaken exhausted;
    attempts = attemptEveryWrite(suite_);
  }
  expectEveryWriteRefused(attempts, std::errc::too_many_files_open, file_);
  EXPECT_EQ(folderState(folder_.path()), before);
}

TEST_F(DefaultsSuiteUnreadableFileTest, MissingFileIsCreatedByAWrite) {
  suite_.set("key", integer(1));
  EXPECT_EQ(DefaultsSuite(file_).dictionaryRepresentation(), (DefaultsDictionary{{"key", integer(1)}}));
}

}  // namespace
}  // namespace tessary::defaults
