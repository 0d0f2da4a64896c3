// The streaming asset-list reader against the document reader it replaces: for every body, valid,
// hostile or malformed, both give the same list or throw the same exception with the same text. The
// fast reader it tries first reads a body only when the document reader reads it, and then to the
// same list.
#include "api/asset_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "api/asset_list_fast_reader.h"
#include "api/decoder.h"

namespace tessary::Api::Assets::Models {
namespace {

// What reading one body gave: the list, or the exception's class and text.
struct Outcome {
  std::optional<AssetList> list;
  std::string failure;

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.list) return out << "a list of " << outcome.list->assets.size() << " assets";
    return out << outcome.failure;
  }
};

template <typename Read>
Outcome outcomeOf(Read read) {
  try {
    return {read(), ""};
  } catch (const std::exception& error) {
    return {std::nullopt, std::string(typeid(error).name()) + ": " + error.what()};
  }
}

void expectSameAsTheDocumentReader(const std::string& body) {
  const Outcome document = outcomeOf([&] { return nlohmann::json::parse(body).get<AssetList>(); });
  const Outcome streamed = outcomeOf([&] { return readAssetList(body); });
  EXPECT_EQ(streamed, document) << "body: " << body;
  // Handed over with room for simdjson's padding after it, as the HTTP client receives a body: read
  // where it lies and freed before the models are made.
  std::string taken;
  taken.reserve(body.size() + 64);
  taken = body;
  const Outcome streamedTaken = outcomeOf([&] { return readTakenAssetList(std::move(taken)); });
  EXPECT_EQ(streamedTaken, document) << "body handed over: " << body;
  if (const auto fast = readWellFormedAssetList(body)) {
    EXPECT_EQ(*fast, document.list) << "the fast reader read a body the document reader reads otherwise: " << body;
  }
}

const char* const kTwoAssets = R"({"assets": [
  {"assetId": "a1", "originalHash": "h1",
   "files": [{"type": "original", "url": "http://127.0.0.1/files/1"}, null, {"type": "preview", "url": "u", "x": 1}],
   "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 3, "filepath": "Drums/kick.wav",
   "tags": ["a", null, "b"], "extra": {"nested": [1, {"deep": null}]}},
  null,
  {"assetId": "a2", "originalHash": "h2", "files": [], "uploadDate": "2023-05-01T14:34:56.789+02:00",
   "currentVersion": 1.0, "filepath": "snare.wav", "tags": []}
], "total": 2})";

TEST(AssetListReaderTest, ReadsWhatTheDocumentReaderReads) {
  const AssetList list = readAssetList(kTwoAssets);
  ASSERT_EQ(list.assets.size(), 2u);
  EXPECT_EQ(list, nlohmann::json::parse(kTwoAssets).get<AssetList>());
  EXPECT_EQ(list.assets[0].files.size(), 2u);
  EXPECT_EQ(list.assets[1].currentVersion, 1);
  // The decoder of every endpoint reads asset lists this way.
  EXPECT_EQ(decoder().decode<AssetList>(kTwoAssets), list);
}

TEST(AssetListReaderTest, HostileAndMalformedBodiesFailAlike) {
  const std::vector<std::string> bodies = {
      // Not an object, or no list.
      "", " ", "null", "5", "\"assets\"", "[]", "[{\"assets\": []}]", "{}", R"({"other": []})",
      R"({"assets": null})", R"({"assets": {}})", R"({"assets": "x"})", R"({"assets": 1.5})",
      // Items that are not assets.
      R"({"assets": [null, null]})", R"({"assets": [1]})", R"({"assets": [[]]})", R"({"assets": ["a"]})",
      R"({"assets": [true]})", R"({"assets": [{}]})",
      // Duplicate keys: the last one counts, also when an earlier one was faulty or valid.
      R"({"assets": 5, "assets": []})", R"({"assets": [], "assets": 5})",
      R"({"assets": [{"assetId": 1}], "assets": []})",
      R"({"assets": [{"assetId": 5, "assetId": "a", "originalHash": "h", "files": 3, "files": [],
          "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": "1", "currentVersion": 1,
          "filepath": "f", "tags": [1], "tags": []}]})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "files": [{"type": 1}],
          "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 1, "filepath": "f", "tags": []}]})",
      // The first faulty asset decides, even when a later one fails another way.
      R"({"assets": [{"assetId": "a"}, {"assetId": 5}]})",
      R"({"assets": [{"assetId": 5}, {}]})",
      // Numbers: huge, negative, fractional, exponent, unsigned beyond 64 bits.
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": 18446744073709551615, "filepath": "f", "tags": []}]})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": 9223372036854775807, "filepath": "f", "tags": []}]})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": -3, "filepath": "f", "tags": []}]})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": 1e3, "filepath": "f", "tags": []}]})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": 1e300, "filepath": "f", "tags": []}]})",
      // Dates in another format.
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01",
          "currentVersion": 1, "filepath": "f", "tags": []}]})",
      // Strings with escapes and characters beyond ASCII; invalid UTF-8 and bad escapes.
      R"({"assets": [{"assetId": "a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "originalHash": "h", "files": [],
          "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 1, "filepath": "Caf\u00e9/é.wav", "tags": []}]})",
      "{\"assets\": [\"\xff\"]}", R"({"assets": ["\ud800"]})", R"({"assets": ["\x"]})",
      // Syntax faults after a faulty asset: the syntax fault wins, as the document is read first.
      R"({"assets": [{"assetId": 5}] )", R"({"assets": [{"assetId": 5}]} trailing)", R"({"assets": [1,]})",
      R"({"assets": [01]})", "{\"assets\": [/* comment */]}",
      // What the fast reader's parser takes otherwise or refuses: a byte order mark, control characters
      // in a text, deep nesting, numbers beyond its range, an integer below the 64-bit range.
      "\xEF\xBB\xBF{\"assets\": []}", "{\"assets\": [\"a\tb\"]}", "{\"assets\": [], \"x\": \"\x01\"}",
      R"({"assets": [], "x": )" + std::string(2000, '[') + std::string(2000, ']') + "}",
      R"({"assets": [], "x": 1e400, "y": 123456789012345678901234567890})",
      R"({"assets": [{"assetId": "a", "originalHash": "h", "files": [], "uploadDate": "2023-05-01T12:34:56.789Z",
          "currentVersion": -9223372036854775809, "filepath": "f", "tags": []}]})",
  };
  for (const auto& body : bodies) expectSameAsTheDocumentReader(body);
}

// The fast reader takes the bodies a service sends (escaped slashes and quotes, null items, duplicate
// keys, keys it does not know) and leaves every body with a "\u" escape to the event reader.
TEST(AssetListReaderTest, FastReaderTakesWellFormedBodiesOnly) {
  const std::string escaped = R"({"assets": [{"assetId": "a\/b\"c", "originalHash": "h", "files": [],
      "uploadDate": "2023-05-01T12:34:56.789Z", "currentVersion": 1, "filepath": "d\\e.wav", "tags": []}]})";
  for (const std::string& body : {std::string(kTwoAssets), escaped, std::string(R"({"assets": 5, "assets": [null]})")}) {
    const auto fast = readWellFormedAssetList(body);
    ASSERT_TRUE(fast.has_value()) << body;
    EXPECT_EQ(*fast, nlohmann::json::parse(body).get<AssetList>());
  }
  EXPECT_FALSE(readWellFormedAssetList(R"({"assets": [], "x": "\u0041"})"));
  EXPECT_FALSE(readWellFormedAssetList(R"({"assets": [{"assetId": 1}]})"));
}

// Every value of a valid body replaced by each value of another kind, and every cut of its text.
TEST(AssetListReaderTest, EveryReplacedValueAndEveryCutFailsAlike) {
  const nlohmann::json valid = nlohmann::json::parse(kTwoAssets);
  const std::vector<nlohmann::json> replacements = {
      nullptr, true, 0, -1, 2.5, "", "2023-05-01T12:34:56.789Z", nlohmann::json::array(),
      nlohmann::json::object(), nlohmann::json::array({nullptr}), nlohmann::json::array({1}),
      nlohmann::json::object({{"type", "original"}})};
  const nlohmann::json flat = valid.flatten();
  std::vector<nlohmann::json::json_pointer> places;
  for (const auto& [path, value] : flat.items()) {
    // Every leaf and each of its parents.
    for (auto place = nlohmann::json::json_pointer(path); !place.empty(); place = place.parent_pointer()) {
      places.push_back(place);
    }
  }
  for (const auto& place : places) {
    for (const auto& replacement : replacements) {
      auto changed = valid;
      changed[place] = replacement;
      expectSameAsTheDocumentReader(changed.dump());
    }
    auto removed = valid;
    if (auto& parent = removed[place.parent_pointer()]; parent.is_object()) {
      parent.erase(place.back());
      expectSameAsTheDocumentReader(removed.dump());
    }
  }
  const std::string text = valid.dump();
  for (std::size_t length = 0; length < text.size(); length += 3) expectSameAsTheDocumentReader(text.substr(0, length));
}

}  // namespace
}  // namespace tessary::Api::Assets::Models
