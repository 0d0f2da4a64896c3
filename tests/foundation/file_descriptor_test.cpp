/*
 * Checks that FileDescriptor closes what it owns on destruction and only there, that moving hands
 * ownership over, and that release and close each give the descriptor up in their own way.
 */
#include "foundation/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace tessary {
namespace {

// fcntl with F_GETFD answers -1 for a number that is not open, so this tells open from closed
// without changing the descriptor.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The two ends of a fresh pipe, each owned by the test until handed to a FileDescriptor.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  int ends[2] = {-1, -1};
};

TEST(FileDescriptorTest, ClosesWhatItOwnsExactlyOnce) {
  Pipe pipe;
  const int first = pipe.ends[0];
  const int second = pipe.ends[1];
  {
    FileDescriptor owner(first);
    FileDescriptor moved(std::move(owner));
    EXPECT_FALSE(owner.valid()) << "a moved-from owner would close it a second time";
    EXPECT_TRUE(isOpen(first));

    FileDescriptor other(second);
    // Move-assignment must close what other held (second) before it takes first over.
    other = std::move(moved);
    EXPECT_FALSE(isOpen(second)) << "what the assigned-to owner held is closed";
    EXPECT_TRUE(isOpen(first));
    EXPECT_EQ(other.get(), first);
  }
  EXPECT_FALSE(isOpen(first));
}

TEST(FileDescriptorTest, ReleaseKeepsItOpenAndCloseReportsTheError) {
  Pipe pipe;
  FileDescriptor released(pipe.ends[0]);
  // release hands the number back and leaves it open, so the test closes it itself.
  const int fd = released.release();
  EXPECT_FALSE(released.valid());
  EXPECT_TRUE(isOpen(fd));
  ::close(fd);

  FileDescriptor closing(pipe.ends[1]);
  EXPECT_EQ(closing.close(), 0);
  EXPECT_FALSE(isOpen(pipe.ends[1]));
  // Closing an owner that already gave its descriptor up answers 0, while an owner of a number
  // that is already closed gets EBADF from close.
  EXPECT_EQ(closing.close(), 0) << "owns nothing any more";
  EXPECT_EQ(FileDescriptor(pipe.ends[1]).close(), EBADF);
}

}  // namespace
}  // namespace tessary
