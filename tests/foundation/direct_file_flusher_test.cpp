#include "foundation/direct_file_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_descriptor.h"
#include "tests/support/temporary_folder.h"

namespace tessary {
namespace {

// Threads that flush at once each get their own file's answer: a file that cannot be flushed fails
// alone, and the files flushed beside it succeed. Many rounds, so that the failing file's flush
// overlaps others.
TEST(DirectFileFlusherTest, EveryCallerGetsItsOwnFilesAnswerAlsoWhenFlushedBesideOthers) {
  test::TemporaryFolder folder;
  constexpr int kThreads = 8;
  std::vector<FileDescriptor> files;
  for (int i = 0; i < kThreads; ++i) {
    const auto path = folder.path() / ("file" + std::to_string(i));
    files.emplace_back(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(files.back().valid());
    ASSERT_EQ(::write(files.back().get(), "bytes", 5), 5);
  }
  // A pipe cannot be flushed: fsync answers EINVAL.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const FileDescriptor readEnd(pipeEnds[0]);
  const FileDescriptor writeEnd(pipeEnds[1]);

  DirectFileFlusher flusher;
  for (int round = 0; round < 50; ++round) {
    std::vector<int> answers(kThreads + 1, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] { answers[i] = flusher.flush(files[i].get()); });
    }
    threads.emplace_back([&] { answers[kThreads] = flusher.flush(writeEnd.get()); });
    for (auto& thread : threads) thread.join();

    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(answers[i], 0) << "file " << i << ", round " << round;
    EXPECT_EQ(answers[kThreads], EINVAL) << "round " << round;
  }
}

}  // namespace
}  // namespace tessary
