#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessary::store {

// A text column of a table and how a live row of its class holds the column's value, so one
// condition can be asked of the table and of a row that is not saved yet.
template <typename Row>
struct TextColumn {
  const char* name;
  std::optional<std::string> (*valueOf)(const Row&);
};

// The condition of a store query, written once: it renders its SQL WHERE text (column names only,
// every value a bound parameter) and answers the same question for a row held in memory, such as a
// pending change. Its conditions all hold together (AND).
template <typename Row>
class RowFilter {
 public:
  using Arguments = std::vector<std::optional<std::string>>;

  // The column holds `value`; with none, the column is NULL.
  RowFilter& equals(TextColumn<Row> column, std::optional<std::string> value) {
    conditions_.push_back({Kind::equals, column, std::move(value)});
    return *this;
  }
  // The column does not hold `value`, NULL counting as a value of its own (SQL's IS NOT).
  RowFilter& differsFrom(TextColumn<Row> column, std::optional<std::string> value) {
    conditions_.push_back({Kind::differsFrom, column, std::move(value)});
    return *this;
  }
  // The column's text starts with `prefix`, asked as a range an index on the column answers.
  RowFilter& startsWith(TextColumn<Row> column, std::string prefix) {
    conditions_.push_back({Kind::startsWith, column, std::move(prefix)});
    return *this;
  }

  // "a = ? AND b IS NULL AND ..."; "1" when there is no condition.
  std::string sql() const {
    std::string where;
    for (const auto& condition : conditions_) {
      if (!where.empty()) where += " AND ";
      const std::string column = condition.column.name;
      switch (condition.kind) {
        case Kind::equals:
          where += column + (condition.value ? " = ?" : " IS NULL");
          break;
        case Kind::differsFrom:
          where += column + " IS NOT ?";
          break;
        case Kind::startsWith:
          where += column + " >= ? AND " + column + " < ?";
          break;
      }
    }
    return where.empty() ? "1" : where;
  }

  // The values of the placeholders of `sql()`, in order.
  Arguments arguments() const {
    Arguments bound;
    for (const auto& condition : conditions_) {
      switch (condition.kind) {
        case Kind::equals:
          if (condition.value) bound.push_back(condition.value);
          break;
        case Kind::differsFrom:
          bound.push_back(condition.value);
          break;
        case Kind::startsWith:
          bound.push_back(condition.value);
          bound.push_back(endOfPrefixRange(*condition.value));
          break;
      }
    }
    return bound;
  }

  // What `sql()` answers for this row. Text compares byte by byte (std::string compares its chars
  // as unsigned), as SQLite's default collation does.
  bool matches(const Row& row) const {
    for (const auto& condition : conditions_) {
      const auto value = condition.column.valueOf(row);
      switch (condition.kind) {
        case Kind::equals:
          if (value != condition.value) return false;
          break;
        case Kind::differsFrom:
          if (value == condition.value) return false;
          break;
        case Kind::startsWith:
          // NULL is in no range.
          if (!value || *value < *condition.value || *value >= endOfPrefixRange(*condition.value)) return false;
          break;
      }
    }
    return true;
  }

 private:
  enum class Kind { equals, differsFrom, startsWith };
  struct Condition {
    Kind kind;
    TextColumn<Row> column;
    std::optional<std::string> value;
  };

  // Every text that starts with `prefix` sorts at or after it and before `prefix` + 0xFF, a byte that
  // UTF-8 never holds.
  static std::string endOfPrefixRange(const std::string& prefix) { return prefix + '\xFF'; }

  std::vector<Condition> conditions_;
};

}  // namespace tessary::store
