#include "store/statement_cache.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temporary_folder.h"

namespace tessary::store {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  StatementCacheTest() {
    database.exec("CREATE TABLE item (name TEXT)");
    database.exec("INSERT INTO item VALUES ('a'), ('b'), ('c')");
  }

  test::TemporaryFolder folder;
  SQLite::Database database{(folder.path() / "store.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
  StatementCache cache{database};
};

// A text is prepared once; each use starts from a reset statement without the last use's values.
TEST_F(StatementCacheTest, ATextIsPreparedOnceAndEveryUseStartsAfresh) {
  const std::string count = "SELECT COUNT(*) FROM item WHERE name IS ?";
  sqlite3_stmt* first = nullptr;
  {
    const auto use = cache.statement(count);
    use->bind(1, "b");
    ASSERT_TRUE(use->executeStep());
    EXPECT_EQ(use->getColumn(0).getInt(), 1);
    first = sqlite3_next_stmt(database.getHandle(), nullptr);
  }
  const auto again = cache.statement(count);
  EXPECT_EQ(sqlite3_next_stmt(database.getHandle(), nullptr), first) << "prepared a second time";
  EXPECT_EQ(sqlite3_next_stmt(database.getHandle(), first), nullptr) << "prepared a second time";
  // Unbound: NULL, which no row's name is.
  ASSERT_TRUE(again->executeStep());
  EXPECT_EQ(again->getColumn(0).getInt(), 0);
}

// A read that ended after its first row holds no snapshot of the file any more.
TEST_F(StatementCacheTest, AnEndedUseHoldsNoRead) {
  {
    const auto use = cache.statement("SELECT name FROM item");
    ASSERT_TRUE(use->executeStep());
    ASSERT_NE(sqlite3_stmt_busy(sqlite3_next_stmt(database.getHandle(), nullptr)), 0);
  }
  EXPECT_EQ(sqlite3_stmt_busy(sqlite3_next_stmt(database.getHandle(), nullptr)), 0);
}

// The same text inside the loop over its own rows, and a use that outlives many other texts (more
// than are kept): each use keeps its own place.
TEST_F(StatementCacheTest, UsesOfOneTextAtOnceAndManyOtherTextsKeepTheirOwnPlace) {
  const std::string names = "SELECT name FROM item ORDER BY name";
  std::string pairs;
  const auto outer = cache.statement(names);
  // Bounded: an outer statement that the inner use reset would start over for ever.
  for (int row = 0; row < 3 && outer->executeStep(); ++row) {
    const auto inner = cache.statement(names);
    while (inner->executeStep()) pairs += outer->getColumn(0).getString() + inner->getColumn(0).getString() + " ";
    for (int i = 0; i < 100; ++i) {
      const auto other = cache.statement("SELECT " + std::to_string(i));
      ASSERT_TRUE(other->executeStep());
      EXPECT_EQ(other->getColumn(0).getInt(), i);
    }
  }
  EXPECT_FALSE(outer->executeStep());
  EXPECT_EQ(pairs, "aa ab ac ba bb bc ca cb cc ");
}

}  // namespace
}  // namespace tessary::store
