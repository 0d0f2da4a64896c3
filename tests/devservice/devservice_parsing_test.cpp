// The small parsers and formats the devservice is built on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/devservice/api_date.h"
#include "tools/devservice/api_json.h"
#include "tools/devservice/data_folder.h"
#include "tools/devservice/multipart_reader.h"
#include "tools/devservice/program_options.h"
#include "tools/devservice/request_target.h"
#include "platform/crypto/sha256.h"

namespace tessary::devservice {
namespace {

using ::testing::ElementsAre;
using platform::crypto::sha256Hex;
using ::testing::ElementsAreArray;
using ::testing::Pair;

TEST(RequestTargetTest, SplitsBeforeDecoding) {
  struct Case {
    std::string raw, path;
    std::vector<std::string> segments;
  };
  const std::vector<Case> cases = {
      {"/v0.1/assets", "/v0.1/assets", {"v0.1", "assets"}},
      {"/v0.1/assets/a%2Fb/versions", "/v0.1/assets/a%2Fb/versions", {"v0.1", "assets", "a/b", "versions"}},
      {"/v0.1/assets/%2e%2E?x=%2F", "/v0.1/assets/%2e%2E", {"v0.1", "assets", ".."}},
      {"/users/me:counters", "/users/me:counters", {"users", "me:counters"}},
      {"/a%20b/100%25", "/a%20b/100%25", {"a b", "100%"}},
      {"/a//b/", "/a//b/", {"a", "", "b", ""}},
      {"/", "/", {""}},
  };
  for (const auto& c : cases) {
    const auto target = parseRequestTarget(c.raw);
    ASSERT_TRUE(target) << c.raw;
    EXPECT_EQ(target->path, c.path) << c.raw;
    EXPECT_THAT(target->segments, ElementsAreArray(c.segments)) << c.raw;
  }
  for (const std::string bad : {"", "assets", "?x", "/a%", "/a%2", "/a%g0", "/a%0g/b"}) {
    EXPECT_FALSE(parseRequestTarget(bad)) << bad;
  }
}

// However a body is cut into pieces as it arrives, the parts come out the same: a delimiter, a line
// end or a header split between two pieces is still seen whole.
TEST(MultipartReaderTest, PartsDoNotDependOnWhereThePiecesEnd) {
  const std::string file = "line one\r\n--boun\r\n-x--bound\r\n\r\nend\r\n";
  const std::string body =
      "preamble\r\n--bound\r\n"
      "content-disposition: form-data; name=\"file\"; filename=\"a b.txt\"\r\n"
      "Content-Type:  text/plain \r\n\r\n" + file + "\r\n--bound\r\n"
      "Content-Disposition: form-data; name=\"filepath\"\r\n\r\nsets/a.txt\r\n--bound--\r\nepilogue";
  for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                      std::size_t{16}, body.size()}) {
    DataFolder folder;
    MultipartReader reader("bound", [&folder] { return folder.freshFile("part"); });
    for (std::size_t at = 0; at < body.size(); at += pieceSize) {
      ASSERT_TRUE(reader.take(std::string_view(body).substr(at, pieceSize))) << pieceSize;
    }
    const auto parts = reader.finish();
    ASSERT_TRUE(parts) << pieceSize;
    ASSERT_EQ(parts->size(), 2u) << pieceSize;
    const ReceivedPart& uploaded = parts->find("file")->second;
    EXPECT_EQ(uploaded.filename, "a b.txt");
    EXPECT_EQ(uploaded.contentType, "text/plain");
    EXPECT_EQ(uploaded.size, file.size());
    ASSERT_TRUE(uploaded.file) << "a part with a file name goes to a file";
    EXPECT_EQ(uploaded.file->readAll(), file) << pieceSize;
    EXPECT_EQ(uploaded.file->sha256(), sha256Hex(file));
    const ReceivedPart& field = parts->find("filepath")->second;
    EXPECT_EQ(field.text, "sets/a.txt") << pieceSize;
    EXPECT_FALSE(field.file);
  }
}

TEST(MultipartReaderTest, MalformedOrUnfinishedBodiesGiveNoPartsAndLeaveNoFiles) {
  const std::string opening = "--bound\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no closing boundary", opening + "bytes\r\n--bound\r\n"},
      {"cut inside the content", opening + "byt"},
      {"cut inside the headers", "--bound\r\nContent-Disposition: form-da"},
      {"no boundary at all", "just bytes"},
      {"neither a line end nor \"--\" after a boundary", opening + "bytes\r\n--boundXY\r\n"},
      {"a header line beyond bound", "--bound\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n"},
  };
  for (const auto& [what, body] : cases) {
    DataFolder folder;
    {
      MultipartReader reader("bound", [&folder] { return folder.freshFile("part"); });
      reader.take(body);
      EXPECT_FALSE(reader.finish()) << what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << what;
  }
}

TEST(MultipartReaderTest, BoundaryComesFromTheContentType) {
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=abc"), "abc");
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"a b\""), "a b");
  EXPECT_FALSE(multipartBoundary("multipart/form-data"));
  EXPECT_FALSE(multipartBoundary("multipart/form-data; boundary="));
}

TEST(ApiDateTest, WritesUtcWithMilliseconds) {
  using namespace std::chrono;
  const auto time = sys_days{year{2023} / 5 / 1} + hours{12} + minutes{34} + seconds{56} + milliseconds{789};
  EXPECT_EQ(formatApiDate(time), "2023-05-01T12:34:56.789Z");
  EXPECT_EQ(formatApiDate(sys_days{year{1970} / 1 / 1}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(formatApiDate(sys_days{year{1999} / 12 / 31} + hours{23} + milliseconds{59'999}),
            "1999-12-31T23:00:59.999Z");
}

TEST(Sha256HexTest, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(std::string("\0\xff", 2)),
            "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
}

TEST(ProgramOptionsTest, ParsesListenAndTokens) {
  std::string error;
  const auto defaults = parseProgramOptions({}, error);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->host, "127.0.0.1");
  EXPECT_EQ(defaults->port, 0);

  const auto given = parseProgramOptions(
      {"--listen", "127.0.0.1:8080", "--token", "tok:u1", "--token", "jwt.a.b:auth0|x:y"}, error);
  ASSERT_TRUE(given) << error;
  EXPECT_EQ(given->host, "127.0.0.1");
  EXPECT_EQ(given->port, 8080);
  EXPECT_THAT(given->tokens, ElementsAre(Pair("tok", "u1"), Pair("jwt.a.b", "auth0|x:y")));

  const auto ipv6 = parseProgramOptions({"--listen", "[::1]:0"}, error);
  ASSERT_TRUE(ipv6) << error;
  EXPECT_EQ(ipv6->host, "::1");
}

TEST(ProgramOptionsTest, ParsesLatency) {
  using std::chrono::milliseconds;
  std::string error;
  EXPECT_EQ(parseProgramOptions({}, error)->latency, milliseconds(0)) << "answers at once by default";
  const std::vector<std::pair<std::string, milliseconds>> cases = {
      {"20", milliseconds(20)}, {"0", milliseconds(0)}, {"3600000", milliseconds(3'600'000)}};
  for (const auto& [text, expected] : cases) {
    const auto options = parseProgramOptions({"--latency-ms", text, "--sign-in-page"}, error);
    ASSERT_TRUE(options) << text << ": " << error;
    EXPECT_EQ(options->latency, expected) << text;
    EXPECT_TRUE(options->signInPage) << "the options after it still count";
  }
}

TEST(ProgramOptionsTest, RefusesMalformedArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen"},
      {"--listen", "127.0.0.1"},
      {"--listen", ":80"},
      {"--listen", "127.0.0.1:http"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "127.0.0.1:-1"},
      {"--listen", "[]:80"},
      {"--token", "nocolon"},
      {"--token", ":u1"},
      {"--token", "tok:"},
      {"--port", "80"},
      {"--latency-ms"},
      {"--latency-ms", "-1"},
      {"--latency-ms", "abc"},
      {"--latency-ms", ""},
      {"--latency-ms", "20ms"},
      {"--latency-ms", "2.5"},
      {"--latency-ms", "3600001"},
      {"--latency-ms", "99999999999999999999"},
  };
  for (const auto& arguments : cases) {
    std::string error;
    EXPECT_FALSE(parseProgramOptions(arguments, error)) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(error.empty());
  }
}

// The asset list's text, written directly, is the document's dump, whatever the names hold; a name
// that is not UTF-8 fails the answer as the dump fails it.
TEST(AssetListBodyTest, IsTheDocumentsText) {
  AssetRecord plain{.assetId = "a1", .ownerId = "u", .projectId = "p", .filepath = "takes/kick.wav",
                    .fileKey = "k1", .size = 3, .originalHash = "h1",
                    .uploadDate = std::chrono::system_clock::time_point(std::chrono::milliseconds(1702000000123)),
                    .currentVersion = 7, .tags = {}};
  AssetRecord hostile = plain;
  hostile.assetId = "a\"2\\";
  hostile.filepath = "Caf\xC3\xA9/\x01\t\n\x7F/\xF0\x9F\x98\x80.wav";
  hostile.tags = {"x", "", "\"quoted\""};
  hostile.currentVersion = -9223372036854775807 - 1;
  const std::string base = "http://127.0.0.1:1234";
  for (const auto& assets : {std::vector<AssetRecord>{}, std::vector{plain}, std::vector{plain, hostile, plain}}) {
    EXPECT_EQ(assetListBody(assets, base), assetListJson(assets, base).dump());
  }
  AssetRecord invalid = plain;
  invalid.filepath = "\xFF.wav";
  EXPECT_THROW((void)assetListJson({invalid}, base).dump(), nlohmann::json::type_error);
  EXPECT_THROW((void)assetListBody({invalid}, base), nlohmann::json::type_error);
}

}  // namespace
}  // namespace tessary::devservice
