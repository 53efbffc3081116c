#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace platform {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A pipe's two ends, each owned by a UniqueFd.
struct Ends {
  Ends() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
  UniqueFd read;
  UniqueFd write;
};

TEST(UniqueFdTest, TheDescriptorIsClosedOnceByItsLastOwner) {
  Ends ends;
  const int fd = ends.read.get();
  {
    UniqueFd moved(std::move(ends.read));
    EXPECT_FALSE(ends.read);  // the moved-from object owns nothing and closes nothing
    UniqueFd assigned;
    assigned = std::move(moved);
    UniqueFd& same = assigned;
    assigned = std::move(same);  // moving onto itself keeps the descriptor open
    EXPECT_EQ(assigned.get(), fd);
    EXPECT_TRUE(isOpen(fd));
  }
  EXPECT_FALSE(isOpen(fd));
}

TEST(UniqueFdTest, AssigningAndResettingCloseWhatWasHeldAndReleaseGivesItUp) {
  Ends first;
  Ends second;
  const int old = first.write.get();
  first.write = std::move(second.write);
  EXPECT_FALSE(isOpen(old));
  const int held = first.write.get();
  EXPECT_TRUE(isOpen(held));
  first.write.reset();
  EXPECT_FALSE(isOpen(held));

  const int kept = first.read.release();
  EXPECT_FALSE(first.read);
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

}  // namespace
}  // namespace platform
