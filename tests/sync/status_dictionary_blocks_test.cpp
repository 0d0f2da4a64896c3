// The status dictionary lives as long as the app and grows during passes, among the passes' own
// short-lived blocks: held in a block or more per folder, its entries end up spread over the pages
// those blocks freed, and keep them all in memory. This program counts the heap blocks it holds
// through the global allocation functions, so it is a program of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "sync/status_dictionary.h"

namespace {

std::atomic<long> heldBlocks{0};

void* allocated(void* block) {
  if (!block) throw std::bad_alloc();
  ++heldBlocks;
  return block;
}

void released(void* block) noexcept {
  if (!block) return;
  --heldBlocks;
  std::free(block);
}

std::size_t roundedUp(std::size_t size, std::size_t alignment) { return (size + alignment - 1) / alignment * alignment; }

}  // namespace

void* operator new(std::size_t size) { return allocated(std::malloc(size ? size : 1)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  return allocated(std::aligned_alloc(align, roundedUp(size ? size : 1, align)));
}
void operator delete(void* block) noexcept { released(block); }
void operator delete(void* block, std::size_t) noexcept { released(block); }
void operator delete(void* block, std::align_val_t) noexcept { released(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { released(block); }

namespace tessary {
namespace {

std::string keyOf(int item) {
  // 50 items a folder, 20 folders a project, as a first sync of 20 000 files leaves them.
  const int folder = item / 50;
  return "file:///home/ann/Tessary/session-" + std::to_string(folder / 20) + "/roll-" + std::to_string(folder % 20) +
         "/take-" + std::to_string(item) + ".wav";
}

TEST(StatusDictionaryBlocksTest, HoldsItsEntriesInAFewLargeBlocks) {
  const long before = heldBlocks.load();
  {
    StatusDictionary statuses;
    for (int item = 0; item < 20000; ++item) statuses.set(keyOf(item), "Synced");
    const long held = heldBlocks.load() - before;
    EXPECT_LT(held, 400) << "400 folders of 50 entries took " << held << " blocks";
    EXPECT_EQ(statuses.find(keyOf(0)), "Synced");
    EXPECT_EQ(statuses.find(keyOf(19999)), "Synced");
    // Entries removed, moved and set again stay with the others.
    EXPECT_EQ(statuses.removeAtOrBelow("file:///home/ann/Tessary/session-0"), 1000u);
    EXPECT_TRUE(statuses.moveAtOrBelow("file:///home/ann/Tessary/session-1", "file:///home/ann/Tessary/session-0"));
    for (int item = 0; item < 1000; ++item) statuses.set(keyOf(item), "Syncing");
    EXPECT_EQ(statuses.find(keyOf(0)), "Syncing");
    EXPECT_EQ(statuses.find(keyOf(1000)), std::nullopt) << "moved away";
    EXPECT_LT(heldBlocks.load() - before, 400);
  }
  EXPECT_EQ(heldBlocks.load(), before) << "every block goes with the dictionary";
}

}  // namespace
}  // namespace tessary
