/*
 * Checks that ListByRemovingNullItems read from JSON keeps the non-null items in order, fails the
 * whole list on a bad item or a non-array, and writes a plain array that leaves out elements whose
 * to_json throws.
 */
#include "foundation/list_by_removing_null_items.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary {
namespace {

using Texts = ListByRemovingNullItems<std::string>;

TEST(ListByRemovingNullItemsTest, DropsNullItemsAndKeepsOrder) {
  struct Case {
    const char* json;
    std::vector<std::string> expected;
  };
  // The cases cover nulls between items, only nulls, an empty array, and no nulls with an unsorted
  // order that must be kept.
  const Case cases[] = {
      {R"(["a", null, "b"])", {"a", "b"}},
      {R"([null, null])", {}},
      {R"([])", {}},
      {R"(["c", "b", "a"])", {"c", "b", "a"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    EXPECT_EQ(nlohmann::json::parse(testCase.json).get<Texts>().elements, testCase.expected);
  }
}

TEST(ListByRemovingNullItemsTest, FailsOnMalformedItemOrNonArray) {
  // A number among strings, a lone string, an object, null and a number all throw type_error, so
  // null is refused rather than read as an empty list.
  for (const char* json : {R"(["a", 3, "b"])", R"("a")", R"({"a": 1})", "null", "7"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(nlohmann::json::parse(json).get<Texts>(), nlohmann::json::type_error);
  }
}

struct Tagged {
  std::string tag;
};
// at() throws out_of_range on a missing key; the list passes that error out unless the item is
// null, which is dropped before it is read.
void from_json(const nlohmann::json& json, Tagged& value) { json.at("tag").get_to(value.tag); }

TEST(ListByRemovingNullItemsTest, AMissingKeyInAnItemFailsTheList) {
  EXPECT_THROW(nlohmann::json::parse(R"([{"tag": "x"}, {}])").get<ListByRemovingNullItems<Tagged>>(),
               nlohmann::json::out_of_range);
  const auto list = nlohmann::json::parse(R"([null, {"tag": "x"}])").get<ListByRemovingNullItems<Tagged>>();
  ASSERT_EQ(list.elements.size(), 1u);
  EXPECT_EQ(list.elements[0].tag, "x");
}

// Writing gives the plain array of the elements, which reads back to the same list.
TEST(ListByRemovingNullItemsTest, WritesThePlainArray) {
  const Texts list{{"a", "b"}};
  const nlohmann::json json = list;
  EXPECT_EQ(json.dump(), R"(["a","b"])");
  EXPECT_EQ(json.get<Texts>(), list);
  EXPECT_EQ(nlohmann::json(Texts{}).dump(), "[]");
}

struct Unwritable {
  bool fails;
};
void to_json(nlohmann::json& json, const Unwritable& value) {
  // Elements with fails set throw error 501 here, and the list leaves them out instead of failing.
  if (value.fails) throw nlohmann::json::other_error::create(501, "cannot write", nullptr);
  json = "ok";
}

TEST(ListByRemovingNullItemsTest, AnElementThatCannotBeWrittenIsLeftOut) {
  // The middle element fails, so only the first and last give "ok".
  const ListByRemovingNullItems<Unwritable> list{{{false}, {true}, {false}}};
  EXPECT_EQ(nlohmann::json(list).dump(), R"(["ok","ok"])");
}

}  // namespace
}  // namespace tessary
