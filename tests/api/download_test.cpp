#include "api/download.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "api/api_error.h"
#include "foundation/direct_file_flusher.h"
#include "foundation/system_file_id.h"
#include "tests/api/fake_http_client.h"
#include "tests/support/temporary_folder.h"

namespace tessary::Api::Download {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  test::TemporaryFolder folder;
  test::FakeHttpClient http;
};

TEST_F(DownloadTest, CreatesTheFoldersAndPutsTheFileInPlaceWithAPlainRequest) {
  const auto destination = folder.path() / "Album" / "Drums" / "kick.wav";
  http.answer(200, "new bytes");

  const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

  EXPECT_EQ(test::readFile(destination), "new bytes");
  EXPECT_EQ(number, std::to_string(systemFileId(destination)));
  EXPECT_THAT(namesIn(destination.parent_path()), UnorderedElementsAreArray({"kick.wav"}));
  ASSERT_EQ(http.sent().size(), 1u);
  const auto request = http.sent()[0].request;
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "http://127.0.0.1:9/files/k1");
  EXPECT_THAT(request.headers, IsEmpty());
}

TEST_F(DownloadTest, ReplacesAnExistingFileWhole) {
  const auto destination = test::writeFile(folder.path() / "kick.wav", "an old and much longer content");
  struct stat before {};
  ASSERT_EQ(::stat(destination.c_str(), &before), 0);
  http.answer(200, "new");

  const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

  EXPECT_EQ(test::readFile(destination), "new");
  struct stat after {};
  ASSERT_EQ(::stat(destination.c_str(), &after), 0);
  EXPECT_EQ(number, std::to_string(systemFileId(destination)));
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
}

// Sets the process's umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

struct ModeCase {
  const char* name;
  std::optional<mode_t> replacedMode;  // none: nothing at the destination yet
  mode_t expectedMode;
};

TEST_F(DownloadTest, TheNewFileKeepsTheReplacedFilesModeOrGetsTheUmasksMode) {
  const ScopedUmask umask(027);
  const ModeCase cases[] = {
      {"private file", 0600, 0600},
      {"executable", 0755, 0755},
      {"read-only file", 0444, 0444},
      {"new file", std::nullopt, 0666 & ~027},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto destination = folder.path() / c.name;
    if (c.replacedMode) {
      test::writeFile(folder.path() / c.name, "old");
      ASSERT_EQ(::chmod(destination.c_str(), *c.replacedMode), 0);
    }
    http.answer(200, "new");

    downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

    EXPECT_EQ(test::readFile(destination), "new");
    struct stat status {};
    ASSERT_EQ(::stat(destination.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.expectedMode) << std::oct << (status.st_mode & 07777);
  }
}

TEST_F(DownloadTest, ASourceThatIsNoUrlFailsAfterTheFolderIsMadeAndFetchesNothing) {
  const auto destination = folder.path() / "Album" / "kick.wav";
  try {
    downloadFile(http, "not a url", destination);
    ADD_FAILURE() << "no error";
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::invalidSourceUrl());
  }
  EXPECT_TRUE(std::filesystem::is_directory(destination.parent_path()));
  EXPECT_THAT(namesIn(destination.parent_path()), IsEmpty());
  EXPECT_THAT(http.sent(), IsEmpty());
}

TEST_F(DownloadTest, AFailureStatusLeavesTheDestinationAndNoTemporaryBehind) {
  for (const long status : {403L, 404L}) {
    SCOPED_TRACE(status);
    const auto destination = test::writeFile(folder.path() / "kick.wav", "old");
    http.answer(status, "denied");
    try {
      downloadFile(http, "http://127.0.0.1:9/files/k1", destination);
      ADD_FAILURE() << "no error";
    } catch (const ApiError& error) {
      EXPECT_EQ(error.errorCase(), ApiError::Case::requestFailed);
      EXPECT_EQ(error.statusCode(), status);
    }
    EXPECT_EQ(test::readFile(destination), "old");
    EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
  }
}

TEST_F(DownloadTest, ADestinationThatCannotBeReplacedFailsAndLeavesNoTemporaryBehind) {
  const auto destination = folder.path() / "kick.wav";
  std::filesystem::create_directories(destination / "inside");
  http.answer(200, "bytes");
  EXPECT_THROW(downloadFile(http, "http://127.0.0.1:9/files/k1", destination), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_directory(destination / "inside"));
  EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
}

// Lists the destination's folder while the body arrives, when the temporary file exists.
class ListingHttpClient final : public test::FakeHttpClient {
 public:
  explicit ListingHttpClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    namesDuringTransfer = namesIn(folder_);
    return FakeHttpClient::receive(request, sink);
  }

  std::vector<std::string> namesDuringTransfer;

 private:
  std::filesystem::path folder_;
};

// Puts a file of the user's at `destination` while the body arrives.
class RacingHttpClient final : public test::FakeHttpClient {
 public:
  explicit RacingHttpClient(std::filesystem::path destination) : destination_(std::move(destination)) {}

  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    test::writeFile(destination_, "made meanwhile");
    return FakeHttpClient::receive(request, sink);
  }

 private:
  std::filesystem::path destination_;
};

TEST_F(DownloadTest, KeepingAnExistingItemPutsTheFileOnlyWhereNothingIs) {
  const auto free = folder.path() / "free.wav";
  http.answer(200, "bytes");
  const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", free, ExistingItem::keep);
  EXPECT_EQ(number, std::to_string(systemFileId(free)));
  EXPECT_EQ(test::readFile(free), "bytes");

  // A file that appears while the body arrives is not replaced, and nothing is left beside it.
  const auto taken = folder.path() / "taken.wav";
  RacingHttpClient racing(taken);
  racing.answer(200, "bytes");
  try {
    downloadFile(racing, "http://127.0.0.1:9/files/k1", taken, ExistingItem::keep);
    ADD_FAILURE() << "the download replaced the file made meanwhile";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::errc::file_exists);
  }
  EXPECT_EQ(test::readFile(taken), "made meanwhile");
  EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"free.wav", "taken.wav"}));
}

// Runs `meanwhile` while the body arrives: the user at work during the transfer.
class EditingHttpClient final : public test::FakeHttpClient {
 public:
  explicit EditingHttpClient(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}

  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    meanwhile_();
    return FakeHttpClient::receive(request, sink);
  }

 private:
  std::function<void()> meanwhile_;
};

Clock::WallTime modificationTimeOf(const std::filesystem::path& file) {
  return std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file));
}

void setModificationTime(const std::filesystem::path& file, Clock::WallTime time) {
  std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(time));
}

// The file as a listing sees it.
ListedFile listedFile(const std::filesystem::path& file) {
  return {.systemFileId = std::to_string(systemFileId(file)),
          .size = std::filesystem::file_size(file),
          .lastModificationDate = modificationTimeOf(file)};
}

TEST_F(DownloadTest, ReplacingTheListedFileOnlyReplacesItWhileItIsUnchanged) {
  const auto destination = folder.path() / "kick.wav";
  struct Case {
    const char* name;
    // What happens to the listed file during the transfer; empty: nothing.
    std::function<void(const ListedFile&)> meanwhile;
    // What lies at the destination afterwards: none when nothing does.
    std::optional<std::string> kept;
  };
  const auto sideFile = folder.path() / "side" / "saved";
  const Case cases[] = {
      {"untouched", {}, std::nullopt},
      {"edited in place, same size, later time",
       [&](const ListedFile& listed) {
         test::writeFile(destination, "EDITED");
         setModificationTime(destination, listed.lastModificationDate + std::chrono::seconds(1));
       },
       "EDITED"},
      {"edited in place, another size, listed time put back",
       [&](const ListedFile& listed) {
         test::writeFile(destination, "edited and longer");
         setModificationTime(destination, listed.lastModificationDate);
       },
       "edited and longer"},
      {"only its time changed, by a nanosecond",
       [&](const ListedFile& listed) {
         setModificationTime(destination, listed.lastModificationDate + std::chrono::nanoseconds(1));
       },
       "listed"},
      {"saved as a new file renamed over it, same size and time",
       [&](const ListedFile& listed) {
         test::writeFile(sideFile, "SAVED!");
         setModificationTime(sideFile, listed.lastModificationDate);
         std::filesystem::rename(sideFile, destination);
       },
       "SAVED!"},
      {"deleted", [&](const ListedFile&) { std::filesystem::remove(destination); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(destination, "listed");
    setModificationTime(destination, Clock::WallTime(std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(123)));
    const ListedFile listed = listedFile(destination);
    const bool deleted = std::string(c.name) == "deleted";
    EditingHttpClient http([&] {
      if (c.meanwhile) c.meanwhile(listed);
    });
    http.answer(200, "server bytes");

    if (!c.meanwhile) {
      const std::string number = downloadFile(http, "http://127.0.0.1:9/files/k1", destination, listed);
      EXPECT_EQ(test::readFile(destination), "server bytes");
      EXPECT_EQ(number, std::to_string(systemFileId(destination)));
    } else {
      try {
        downloadFile(http, "http://127.0.0.1:9/files/k1", destination, listed);
        ADD_FAILURE() << "the download replaced the file";
      } catch (const ListedFileChangedError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("changed on disk during the download"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr(destination.string()));
      }
      if (deleted) {
        EXPECT_FALSE(std::filesystem::exists(destination)) << "nothing takes a deleted file's place";
      } else {
        EXPECT_EQ(test::readFile(destination), *c.kept);
      }
    }
    std::filesystem::remove_all(sideFile.parent_path());
    EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray(deleted ? std::vector<std::string>{}
                                                                          : std::vector<std::string>{"kick.wav"}))
        << "the temporary file is gone";
    std::filesystem::remove(destination);
  }
}

// What lies in the destination's folder once the body's bytes were written, before the download
// ends; the transfer is cut after them when `cutAfterBody` is set.
class WatchingHttpClient final : public test::FakeHttpClient {
 public:
  WatchingHttpClient(std::filesystem::path destination, bool cutAfterBody)
      : destination_(std::move(destination)), cutAfterBody_(cutAfterBody) {}

  platform::http::HttpResponse receive(const platform::http::HttpRequest& request, const BodySink& sink) override {
    return FakeHttpClient::receive(request, [&](std::string_view chunk) {
      sink(chunk);
      for (const auto& entry : std::filesystem::directory_iterator(destination_.parent_path())) {
        itemsAfterBody.push_back({entry.path().filename(), entry.symlink_status().type()});
      }
      destinationAfterBody = std::filesystem::exists(destination_) ? std::optional(test::readFile(destination_))
                                                                    : std::nullopt;
      if (cutAfterBody_) throw platform::http::TransportError(56, "Failure when receiving data from the peer");
    });
  }

  std::vector<std::pair<std::string, std::filesystem::file_type>> itemsAfterBody;
  std::optional<std::string> destinationAfterBody;

 private:
  std::filesystem::path destination_;
  bool cutAfterBody_;
};

// The bytes go to one hidden regular file beside the destination (no folder), never to the
// destination's own name, which holds the old file or nothing until the download is complete.
TEST_F(DownloadTest, TheBytesGoToAHiddenFileBesideTheDestinationAndNeverUnderItsName) {
  const auto destination = folder.path() / "Album" / "kick.wav";
  for (const std::optional<std::string> old : {std::optional<std::string>(), std::optional<std::string>("old")}) {
    SCOPED_TRACE(old.value_or("<no file>"));
    if (old) test::writeFile(destination, *old);
    WatchingHttpClient http(destination, false);
    http.answer(200, "all the new bytes");

    downloadFile(http, "http://127.0.0.1:9/files/k1", destination);

    EXPECT_EQ(http.destinationAfterBody, old);
    std::vector<std::pair<std::string, std::filesystem::file_type>> temporaries;
    for (const auto& item : http.itemsAfterBody) {
      if (item.first != "kick.wav") temporaries.push_back(item);
    }
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_TRUE(isTemporaryName(temporaries[0].first)) << temporaries[0].first;
    EXPECT_EQ(temporaries[0].second, std::filesystem::file_type::regular) << "a file, not a folder";
    EXPECT_EQ(test::readFile(destination), "all the new bytes");
    EXPECT_THAT(namesIn(destination.parent_path()), UnorderedElementsAreArray({"kick.wav"}));
    std::filesystem::remove(destination);
  }
}

// Every way a transfer fails leaves the destination as it was and no temporary file behind.
TEST_F(DownloadTest, ATransferThatFailsLeavesTheDestinationAndNoTemporaryBehind) {
  struct Case {
    const char* name;
    bool cutAfterBody;  // else the connection fails before any byte
  };
  for (const Case c : {Case{"cut after some bytes", true}, Case{"no connection", false}}) {
    SCOPED_TRACE(c.name);
    const auto destination = test::writeFile(folder.path() / "kick.wav", "old");
    WatchingHttpClient http(destination, c.cutAfterBody);
    if (c.cutAfterBody) {
      http.answer(200, "half of the");
    } else {
      http.failTransfer();
    }
    EXPECT_THROW(downloadFile(http, "http://127.0.0.1:9/files/k1", destination), platform::http::TransportError);
    EXPECT_EQ(test::readFile(destination), "old");
    EXPECT_THAT(namesIn(folder.path()), UnorderedElementsAreArray({"kick.wav"}));
  }
}

// The network's part of a download ends once the whole body lies in the temporary file: the step
// that follows (the flush to disk, the rename) runs without it. A transfer that fails never gets
// there.
TEST_F(DownloadTest, TheBytesArriveOnceTheWholeBodyIsInTheTemporaryFileBeforeTheFileIsInPlace) {
  struct Case {
    const char* name;
    long status;
    bool cut;
    bool arrives;
  };
  for (const Case c : {Case{"complete", 200, false, true}, Case{"failure status", 404, false, false},
                       Case{"cut after some bytes", 200, true, false}}) {
    SCOPED_TRACE(c.name);
    const auto destination = folder.path() / "kick.wav";
    WatchingHttpClient http(destination, c.cut);
    http.answer(c.status, "all the new bytes");
    DirectFileFlusher flushes;
    std::vector<std::string> temporaryContents;
    std::optional<bool> destinationThere;
    const Finish finish{.bytesArrived =
                            [&] {
                              for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
                                temporaryContents.push_back(test::readFile(entry.path()));
                              }
                              destinationThere = std::filesystem::exists(destination);
                            },
                        .flushes = &flushes};

    try {
      downloadFile(http, "http://127.0.0.1:9/files/k1", destination, ExistingItem::keep, finish);
      EXPECT_TRUE(c.arrives) << "no error";
    } catch (const std::exception&) {
      EXPECT_FALSE(c.arrives) << "an error";
    }

    if (c.arrives) {
      EXPECT_THAT(temporaryContents, UnorderedElementsAreArray({"all the new bytes"}));
      EXPECT_EQ(destinationThere, false);
      EXPECT_EQ(test::readFile(destination), "all the new bytes");
    } else {
      EXPECT_EQ(destinationThere, std::nullopt) << "the bytes did not arrive";
      EXPECT_THAT(namesIn(folder.path()), IsEmpty());
    }
    std::filesystem::remove(destination);
  }
}

// Counts the flushes it is asked for, and flushes.
class CountingFlusher final : public FileFlusher {
 public:
  int flush(int fd) noexcept override {
    ++count;
    return flusher_.flush(fd);
  }
  int count = 0;

 private:
  DirectFileFlusher flusher_;
};

// The bytes are hashed as they are written; only the bytes the expected digest names take the
// destination's place, under each of the three ways a download may end. Bytes that differ (fewer,
// or others of the same length) leave the destination as it was and no temporary file behind,
// and are neither flushed nor reported as arrived.
TEST_F(DownloadTest, OnlyTheExpectedBytesTakeTheDestinationsPlace) {
  const std::string kDigest = "fb78e179930ea0f01f8c4e4142cd8c58f149a5b771237e805ec81c93066dc454";  // "all the new bytes"
  enum class Form { replace, keep, listed };
  struct Case {
    const char* name;
    Form form;
    std::string body;
    std::string expectedSha256;
    bool taken;
  };
  const Case cases[] = {
      {"the expected bytes, replacing", Form::replace, "all the new bytes", kDigest, true},
      {"the expected bytes, where nothing is", Form::keep, "all the new bytes", kDigest, true},
      {"the expected bytes, over the listed file", Form::listed, "all the new bytes", kDigest, true},
      {"cut short, replacing", Form::replace, "all the new", kDigest, false},
      {"cut short, where nothing is", Form::keep, "all the new", kDigest, false},
      {"cut short, over the listed file", Form::listed, "all the new", kDigest, false},
      {"other bytes of that length", Form::replace, "all the new bytez", kDigest, false},
      {"nothing at all", Form::listed, "", kDigest, false},
      {"no digest expected", Form::replace, "all the new", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto destination = folder.path() / "kick.wav";
    std::filesystem::remove(destination);
    if (c.form != Form::keep) test::writeFile(destination, "old");
    const std::optional<ListedFile> listed =
        c.form == Form::listed ? std::optional(listedFile(destination)) : std::nullopt;
    test::FakeHttpClient answering;
    answering.answer(200, c.body);
    CountingFlusher flusher;
    bool arrived = false;
    const Finish finish{.bytesArrived = [&] { arrived = true; }, .flushes = &flusher, .expectedSha256 = c.expectedSha256};

    const auto run = [&] {
      if (listed) return downloadFile(answering, "http://127.0.0.1:9/files/k1", destination, *listed, finish);
      return downloadFile(answering, "http://127.0.0.1:9/files/k1", destination,
                          c.form == Form::keep ? ExistingItem::keep : ExistingItem::replace, finish);
    };
    if (c.taken) {
      EXPECT_NO_THROW(run());
      EXPECT_EQ(test::readFile(destination), c.body);
      EXPECT_EQ(flusher.count, 1);
      EXPECT_TRUE(arrived);
    } else {
      try {
        run();
        ADD_FAILURE() << "the bytes were taken";
      } catch (const ContentMismatchError& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(std::to_string(c.body.size()) + " bytes"));
        EXPECT_THAT(error.what(), testing::HasSubstr(kDigest));
      }
      if (c.form == Form::keep) {
        EXPECT_FALSE(std::filesystem::exists(destination));
      } else {
        EXPECT_EQ(test::readFile(destination), "old");
      }
      EXPECT_EQ(flusher.count, 0);
      EXPECT_FALSE(arrived);
    }
    const auto names = namesIn(folder.path());
    EXPECT_THAT(names, c.form == Form::keep && !c.taken ? std::vector<std::string>{}
                                                       : std::vector<std::string>{"kick.wav"});
  }
}

// The sync engine clears away what a crash left by these names, so they must match the download's
// own temporary file and nothing else: a user's file of that shape stays.
TEST_F(DownloadTest, TheTemporaryNameMatchesTheDownloadsFileAndNoLookAlike) {
  ListingHttpClient listing(folder.path());
  listing.answer(200, "bytes");
  downloadFile(listing, "http://127.0.0.1:9/files/k1", folder.path() / "kick.wav");
  ASSERT_EQ(listing.namesDuringTransfer.size(), 1u);
  EXPECT_TRUE(isTemporaryName(listing.namesDuringTransfer[0])) << listing.namesDuringTransfer[0];

  for (const std::string name : {".tessary-download-a1b2c3", ".tessary-download-000000", ".tessary-download-ffffff"}) {
    EXPECT_TRUE(isTemporaryName(name)) << name;
  }
  for (const std::string name :
       {".tessary-download", ".tessary-download-", "tessary-download-a1b2c3", ".tessary-download-a1b2c",
        ".tessary-download-a1b2c3d", ".tessary-download-a1b-c3", ".tessary-download-a1b2\xc3\xa9",
        ".Tessary-download-a1b2c3", "x.tessary-download-a1b2c3", "kick.wav", "",
        // A user's names of that shape: letters beyond the app's own digits.
        ".tessary-download-Mine42", ".tessary-download-A1B2C3", ".tessary-download-notes1"}) {
    EXPECT_FALSE(isTemporaryName(name)) << name;
  }
}

TEST(DownloadErrorTest, HasOnlyTheGenericDescription) {
  EXPECT_STREQ(DownloadError::invalidSourceUrl().what(),
               "The operation couldn\u2019t be completed. (Api.Download.DownloadError error 1.)");
  EXPECT_FALSE(DownloadError::invalidSourceUrl() == DownloadError::fileAlreadyExists());
}

}  // namespace
}  // namespace tessary::Api::Download
