// A query's condition is written once and asked twice: of the table in SQL (saved rows) and of a
// row in memory (pending rows). Both must select the same rows.
#include "store/row_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/entity_table.h"
#include "store/row_columns.h"
#include "tests/store/store_fixture.h"

namespace tessary::store::test {
namespace {

namespace asset = columns::asset;

CDAsset assetRow(std::optional<std::string> user, std::optional<std::string> project,
                 std::optional<std::string> assetId, std::optional<std::string> path) {
  CDAsset row;
  row.apiUserId = std::move(user);
  row.apiProjectId = std::move(project);
  row.apiAssetId = std::move(assetId);
  row.apiFilePath = std::move(path);
  return row;
}

class RowFilterTest : public StoreTest {
 protected:
  // The names (or "-" for none) of the rows the filter selects, asked of the saved table in SQL and
  // of the same rows in memory.
  template <typename Row>
  std::pair<std::multiset<std::string>, std::multiset<std::string>> selected(const std::vector<Row>& rows,
                                                                            const RowFilter<Row>& filter) {
    const auto context = container_->newBackgroundContext();
    auto& database = context->database();
    database.exec(std::string("DELETE FROM ") + EntityTable<Row>::name);
    std::vector<std::int64_t> keys;
    for (const auto& row : rows) keys.push_back(EntitySql<Row>::insert(context->statements(), row));

    const auto nameOf = [](const Row& row) { return EntityTable<Row>::nameOf(row).value_or("-"); };
    std::multiset<std::string> bySql;
    forEachRow(database, EntitySql<Row>::selectWhere(filter.sql()), filter.arguments(), [&](sqlite3_stmt* statement) {
      const auto key = sqlite3_column_int64(statement, 0);
      for (std::size_t index = 0; index < keys.size(); ++index) {
        if (keys[index] == key) bySql.insert(nameOf(rows[index]));
      }
    });
    std::multiset<std::string> byPredicate;
    for (const auto& row : rows) {
      if (filter.matches(row)) byPredicate.insert(nameOf(row));
    }
    return {bySql, byPredicate};
  }
};

TEST_F(RowFilterTest, assetFiltersSelectTheSameRowsInSqlAndInMemory) {
  const std::string quoted = "it's a \"band\"";
  const std::vector<CDAsset> rows{
      assetRow("ann", "p1", "a1", "Take.wav"),
      assetRow("ann", "p1", "a2", "take 2.wav"),
      // A file waiting for its upload: no server id yet.
      assetRow("ann", "p1", std::nullopt, "Tape.wav"),
      assetRow("ann", "p1", "a4", std::nullopt),
      // Scraps: no project.
      assetRow("ann", std::nullopt, "a5", "notes.txt"),
      assetRow("ann", std::nullopt, "a6", "Tåke.txt"),
      assetRow("ann", quoted, "a7", "O'Brien \"live\".wav"),
      assetRow("bob", "p1", "a8", "Take copy.wav"),
  };
  const struct {
    const char* name;
    RowFilter<CDAsset> filter;
    std::multiset<std::string> expected;
  } cases[] = {
      {"no condition", RowFilter<CDAsset>(),
       {"Take.wav", "take 2.wav", "Tape.wav", "-", "notes.txt", "Tåke.txt", "O'Brien \"live\".wav", "Take copy.wav"}},
      {"a user's rows", RowFilter<CDAsset>().equals(asset::userId, "ann"),
       {"Take.wav", "take 2.wav", "Tape.wav", "-", "notes.txt", "Tåke.txt", "O'Brien \"live\".wav"}},
      {"a user's project", RowFilter<CDAsset>().equals(asset::userId, "ann").equals(asset::projectId, "p1"),
       {"Take.wav", "take 2.wav", "Tape.wav", "-"}},
      {"a user's scraps (no project)",
       RowFilter<CDAsset>().equals(asset::userId, "ann").equals(asset::projectId, std::nullopt),
       {"notes.txt", "Tåke.txt"}},
      {"a project id with quotes", RowFilter<CDAsset>().equals(asset::projectId, quoted), {"O'Brien \"live\".wav"}},
      {"text shaped like SQL is only a value",
       RowFilter<CDAsset>().equals(asset::userId, "ann' OR '1'='1"), {}},
      {"all but one asset; a row without id stays",
       RowFilter<CDAsset>().equals(asset::projectId, "p1").differsFrom(asset::assetId, "a1"),
       {"take 2.wav", "Tape.wav", "-", "Take copy.wav"}},
      {"rows that have an asset id", RowFilter<CDAsset>().differsFrom(asset::assetId, std::nullopt),
       {"Take.wav", "take 2.wav", "-", "notes.txt", "Tåke.txt", "O'Brien \"live\".wav", "Take copy.wav"}},
      {"a folded-name prefix within a project",
       RowFilter<CDAsset>().equals(asset::userId, "ann").equals(asset::projectId, "p1").startsWith(
           columns::foldedName<CDAsset>, "ta"),
       {"Take.wav", "take 2.wav", "Tape.wav"}},
      {"a prefix past ASCII", RowFilter<CDAsset>().startsWith(columns::foldedName<CDAsset>, "tå"), {"Tåke.txt"}},
      {"a prefix followed by a character past ASCII",
       RowFilter<CDAsset>().equals(asset::userId, "ann").startsWith(columns::foldedName<CDAsset>, "t"),
       {"Take.wav", "take 2.wav", "Tape.wav", "Tåke.txt"}},
      {"a prefix with quotes", RowFilter<CDAsset>().startsWith(columns::foldedName<CDAsset>, "o'brien \""),
       {"O'Brien \"live\".wav"}},
      {"the empty prefix: every named row", RowFilter<CDAsset>().equals(asset::userId, "ann").startsWith(
                                                 columns::foldedName<CDAsset>, ""),
       {"Take.wav", "take 2.wav", "Tape.wav", "notes.txt", "Tåke.txt", "O'Brien \"live\".wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Values are bound, never written into the statement.
    EXPECT_EQ(c.filter.sql().find_first_of("'\""), std::string::npos) << c.filter.sql();
    const auto [bySql, byPredicate] = selected(rows, c.filter);
    EXPECT_EQ(bySql, c.expected);
    EXPECT_EQ(byPredicate, c.expected);
  }
}

TEST_F(RowFilterTest, projectFiltersSelectTheSameRowsInSqlAndInMemory) {
  const auto projectRow = [](std::string user, std::optional<std::string> folder) {
    CDProject row;
    row.apiUserId = std::move(user);
    row.filePath = std::move(folder);
    return row;
  };
  const std::vector<CDProject> rows{projectRow("ann", "Songs"), projectRow("ann", "SONGS copy"),
                                    projectRow("ann", std::nullopt), projectRow("bob", "Songs"),
                                    projectRow("bob", "Projé"), projectRow("bob", "proj 2")};
  const struct {
    const char* name;
    RowFilter<CDProject> filter;
    std::multiset<std::string> expected;
  } cases[] = {
      {"a user's projects", RowFilter<CDProject>().equals(columns::project::userId, "ann"),
       {"Songs", "SONGS copy", "-"}},
      {"a prefix followed by a character past ASCII",
       RowFilter<CDProject>().startsWith(columns::foldedName<CDProject>, "proj"), {"Projé", "proj 2"}},
      {"a user's projects by folded prefix",
       RowFilter<CDProject>().equals(columns::project::userId, "ann").startsWith(columns::foldedName<CDProject>,
                                                                                 "songs"),
       {"Songs", "SONGS copy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [bySql, byPredicate] = selected(rows, c.filter);
    EXPECT_EQ(bySql, c.expected);
    EXPECT_EQ(byPredicate, c.expected);
  }
}

}  // namespace
}  // namespace tessary::store::test
