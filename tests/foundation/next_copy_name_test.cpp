#include "foundation/next_copy_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace tessary {
namespace {

struct CopyNameCase {
  const char* name;
  const char* expected;
  bool logsNoCount = false;
};

TEST(NextCopyNameTest, GivesTheNextCandidateAndReportsATextThatIsNoCount) {
  const CopyNameCase cases[] = {
      {"Photo.jpg", "Photo copy.jpg"},
      {"Photo copy.jpg", "Photo copy 2.jpg"},
      {"Photo copy 2.jpg", "Photo copy 3.jpg"},
      {"Photo copy 9.jpg", "Photo copy 10.jpg"},
      {"Photo copy -1.jpg", "Photo copy 0.jpg"},
      {"Photo copy +4.jpg", "Photo copy 5.jpg"},
      {"Photo copy \t7 .jpg", "Photo copy 8.jpg"},
      {"Photo copy\xC2\xA0" "3.jpg", "Photo copy 4.jpg"},  // a no-break space is a blank too
      // The word in another case belongs to the name.
      {"Photo Copy.jpg", "Photo Copy copy 2.jpg"},
      {"Photo COPY 3.jpg", "Photo COPY 3 copy 2.jpg"},
      {"Notes copy final.txt", "Notes copy.txt", true},
      {"Notes copy 2b.txt", "Notes copy.txt", true},
      // Only blanks after the word: they stay, and counting starts.
      {"Photo copy .jpg", "Photo  copy 2.jpg"},
      // A count that cannot be increased is no count.
      {"Big copy 9223372036854775807.bin", "Big copy.bin", true},
      {"Big copy 9223372036854775806.bin", "Big copy 9223372036854775807.bin"},
      {"Big copy 99999999999999999999.bin", "Big copy.bin", true},
      // With the word twice, the last one carries the count and the first stays in the name.
      {"My copy of notes copy 2.txt", "My copy of notes copy 3.txt"},
      {"My copy of notes.txt", "My copy.txt", true},
      // Folder names and names without an extension.
      {"Song", "Song copy"},
      {"Song copy", "Song copy 2"},
      {"Mix 1.2", "Mix 1 copy.2"},
      {"Mix 1 copy.2", "Mix 1 copy 2.2"},
      {"archive.tar.gz", "archive.tar copy.gz"},
      // Only the last path component has an extension; a leading or trailing dot makes none.
      {"album.v2/Track", "album.v2/Track copy"},
      {"album.v2/Track.wav", "album.v2/Track copy.wav"},
      {"sub/Photo copy.jpg", "sub/Photo copy 2.jpg"},
      {".hidden", ".hidden copy"},
      {"Draft.", "Draft. copy"},
      {"", " copy"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedLogCapture capture;
    EXPECT_EQ(nextCopyName(c.name), c.expected);
    if (c.logsNoCount) {
      EXPECT_EQ(capture.belowMinimum().texts("application"), std::vector<std::string>{"could not found count"});
    } else {
      EXPECT_TRUE(capture.belowMinimum().entries().empty());
    }
  }
}

TEST(NextCopyNameTest, RepeatedStepsNeverGiveANameTwice) {
  // The free-name search relies on this: it stops only at a name that is not taken.
  for (const char* start : {"Photo.jpg", "Notes copy final.txt", "Photo Copy.jpg", "Song", "Photo copy .jpg"}) {
    std::vector<std::string> seen{start};
    for (int step = 0; step < 20; ++step) {
      auto next = nextCopyName(seen.back());
      ASSERT_EQ(std::find(seen.begin(), seen.end(), next), seen.end()) << start << " repeats " << next;
      seen.push_back(std::move(next));
    }
  }
}

TEST(CopyNamePlaceTest, FindsTheNameASequenceStartsFromAndTheStepThatGivesIt) {
  struct Case {
    const char* name;
    const char* root;
    std::uint64_t step;
  };
  const Case cases[] = {
      {"Plan 2024", "Plan 2024", 0},
      {"Plan 2024 copy", "Plan 2024", 1},
      {"Plan 2024 copy 2", "Plan 2024", 2},
      {"Plan 2024 copy 17", "Plan 2024", 17},
      {"a b.txt", "a b.txt", 0},
      {"a b copy.txt", "a b.txt", 1},
      {"a b copy 3.txt", "a b.txt", 3},
      {"dir x/in copy.txt", "dir x/in.txt", 1},
      {"Mix 1 copy.2", "Mix 1.2", 1},
      // What nextCopyName never appends is part of the name.
      {"Plan copy 1", "Plan copy 1", 0},
      {"Plan copy 0", "Plan copy 0", 0},
      {"Plan copy 02", "Plan copy 02", 0},
      {"Plan copy -3", "Plan copy -3", 0},
      {"Plan Copy", "Plan Copy", 0},
      {"Plan copy final", "Plan copy final", 0},
      {"Plan copy ", "Plan copy ", 0},
      {"Plan copy 99999999999999999999999", "Plan copy 99999999999999999999999", 0},
      {"Plan 2", "Plan 2", 0},
      {"copy", "copy", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copyNamePlace(c.name), (CopyNamePlace{c.root, c.step}));
  }
}

TEST(CopyNamePlaceTest, EveryNameTheSequenceGivesHasItsRootAndAGrowingStep) {
  for (const char* start : {"Plan 2024", "a b.txt", "Mix 1.2", "Song copy"}) {
    const CopyNamePlace first = copyNamePlace(start);
    std::string name = start;
    for (int step = 0; step < 12; ++step) {
      const std::string next = nextCopyName(name);
      const CopyNamePlace place = copyNamePlace(next);
      EXPECT_EQ(place.root, first.root) << next;
      EXPECT_GT(place.step, copyNamePlace(name).step) << next;
      name = next;
    }
  }
}

}  // namespace
}  // namespace tessary
