// The bytes of multipart bodies, and the request that carries them.
#include "api/multipart_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "api/asset_requests.h"
#include "api/request_core.h"
#include "tests/api/fake_access_provider.h"
#include "tests/api/fake_http_client.h"
#include "tests/api/test_config.h"

namespace tessary::Api {
namespace {

using Assets::Models::CreateAssetRequest;
using Assets::Models::CreateVersionRequest;
using Assets::Models::MultipartFile;

constexpr const char* kBoundary = "Boundary-x5sAgzNhCjJBuc2";

std::string encoded(const std::vector<MultipartField>& fields) {
  return encodeMultipart(fields, kBoundary).bytes();
}

TEST(MultipartBodyTest, CreateRequestHasTheFilePartThenThePath) {
  const CreateAssetRequest request{{"PNG\r\nbytes", "Mix.png", "image/png"}, "Drums/kick one.wav"};
  EXPECT_EQ(encoded(request.multipartFields()),
            "--Boundary-x5sAgzNhCjJBuc2\r\n"
            "Content-Type: image/png\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"Mix.png\"\r\n"
            "\r\n"
            "PNG\r\nbytes\r\n"
            "--Boundary-x5sAgzNhCjJBuc2\r\n"
            "Content-Disposition: form-data; name=\"filepath\"\r\n"
            "\r\n"
            "Drums/kick one.wav\r\n"
            "--Boundary-x5sAgzNhCjJBuc2--\r\n");
}

TEST(MultipartBodyTest, WithoutAPathOrForANewVersionOnlyTheFilePartIsSent) {
  const std::string fileOnly =
      "--Boundary-x5sAgzNhCjJBuc2\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"a b.txt\"\r\n"
      "\r\n"
      "hello\r\n"
      "--Boundary-x5sAgzNhCjJBuc2--\r\n";
  const MultipartFile file{"hello", "a b.txt", "text/plain"};
  EXPECT_EQ(encoded(CreateAssetRequest{file, std::nullopt}.multipartFields()), fileOnly);
  EXPECT_EQ(encoded(CreateVersionRequest{file}.multipartFields()), fileOnly);
}

TEST(MultipartBodyTest, TheFileNameCannotEndItsHeader) {
  struct Case {
    const char* filename;
    const char* written;
  };
  const Case cases[] = {
      {"a b.txt", "a b.txt"},
      {"say \"hi\".txt", "say %22hi%22.txt"},
      {"two\r\nlines.txt", "two%0D%0Alines.txt"},
      {"semi;colon=x.txt", "semi;colon=x.txt"},
      {"Grüße.txt", "Grüße.txt"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.filename);
    const auto part = MultipartFile{"x", testCase.filename, "text/plain"}.formDataPart();
    ASSERT_EQ(part.headers.size(), 2u);
    EXPECT_EQ(part.headers[0].name, "Content-Type");
    EXPECT_EQ(part.headers[1].name, "Content-Disposition");
    EXPECT_EQ(part.headers[1].value, std::string("form-data; name=\"file\"; filename=\"") + testCase.written + "\"");
  }
}

// A part (its headers included) must not hold the delimiter, which a reader takes for the part's end.
TEST(MultipartBodyTest, ContentHoldingTheBoundaryLineGetsAFreshBoundary) {
  const std::string content = std::string("before\r\n--") + kBoundary + "--\r\nafter";
  const std::string fileName = std::string("--") + kBoundary + "--.txt";
  struct Case {
    const char* name;
    CreateAssetRequest request;
    std::string held;
  };
  const Case cases[] = {
      {"in the file", {{content, "a.txt", "text/plain"}, std::nullopt}, content},
      {"in the path", {{"plain", "a.txt", "text/plain"}, content}, content},
      {"in the file name", {{"plain", fileName, "text/plain"}, std::nullopt}, fileName},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    int asked = 0;
    const auto form = encodeMultipart(testCase.request.multipartFields(), kBoundary, [&asked] {
      // The first fresh one collides too, as a random one could.
      return ++asked == 1 ? std::string(kBoundary) : std::string("Fresh-Boundary");
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(form.boundary(), "Fresh-Boundary");
    EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=Fresh-Boundary");
    const std::string body = form.bytes();
    EXPECT_TRUE(body.starts_with("--Fresh-Boundary\r\n"));
    EXPECT_TRUE(body.ends_with("\r\n--Fresh-Boundary--\r\n"));
    EXPECT_NE(body.find(testCase.held), std::string::npos);
  }
}

// Content read while the body is sent, a few bytes per read, so that a boundary line in it lies
// across reads.
class PiecewiseSource final : public platform::http::BodySource {
 public:
  PiecewiseSource(std::string content, std::size_t piece) : content_(std::move(content)), piece_(piece) {}

  std::uint64_t size() const override { return content_.size(); }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t capacity) const override {
    const auto count = std::min({capacity, piece_, content_.size() - static_cast<std::size_t>(offset)});
    content_.copy(buffer, count, offset);
    return count;
  }

 private:
  std::string content_;
  std::size_t piece_;
};

TEST(MultipartBodyTest, AFileHoldingTheBoundaryLineAcrossItsReadsGetsAFreshBoundary) {
  const std::string content = std::string("before\r\n--") + kBoundary + "\r\nafter";
  for (const std::size_t piece : {1, 5, 13, 64}) {
    SCOPED_TRACE(piece);
    const PiecewiseSource holding(content, piece);
    const PiecewiseSource plain("no boundary here", piece);
    const auto fresh = [] { return std::string("Fresh-Boundary"); };
    const auto withBoundary = encodeMultipart({{"file", FormDataPart{{}, &holding}}}, kBoundary, fresh);
    EXPECT_EQ(withBoundary.boundary(), "Fresh-Boundary");
    EXPECT_EQ(withBoundary.bytes(), "--Fresh-Boundary\r\n\r\n" + content + "\r\n--Fresh-Boundary--\r\n");
    EXPECT_EQ(encodeMultipart({{"file", FormDataPart{{}, &plain}}}, kBoundary, fresh).boundary(), kBoundary);
  }
}

// A file's content as the encoder reads it, with the bytes read counted; `replace` puts other bytes
// of the same size in its place, as a file rewritten between the boundary search and the transfer.
class CountingSource final : public platform::http::BodySource {
 public:
  explicit CountingSource(std::string content) : content_(std::move(content)) {}

  std::uint64_t size() const override { return content_.size(); }
  std::size_t read(std::uint64_t offset, char* buffer, std::size_t capacity) const override {
    const auto count = std::min(capacity, content_.size() - static_cast<std::size_t>(offset));
    content_.copy(buffer, count, offset);
    bytesRead += count;
    return count;
  }
  void replace(std::string content) { content_ = std::move(content); }

  mutable std::uint64_t bytesRead = 0;

 private:
  std::string content_;
};

constexpr std::size_t kMiB = 1024 * 1024;

// Up to 1 MiB, a file is read once and sent from those bytes: what happens to the file after the
// boundary search does not reach the body. A larger one is streamed, read again while it is sent.
TEST(MultipartBodyTest, ASmallFileIsReadOnceAndALargeOneStreams) {
  struct Case {
    std::size_t size;
    bool readOnce;
  };
  for (const Case c : {Case{1, true}, Case{25, true}, Case{kMiB, true}, Case{kMiB + 1, false}, Case{3 * kMiB, false}}) {
    SCOPED_TRACE(c.size);
    const std::string original(c.size, 'a');
    const std::string rewritten(c.size, 'b');
    CountingSource file(original);
    const auto form = encodeMultipart({{"file", FormDataPart{{}, &file}}}, kBoundary);
    file.replace(rewritten);
    const std::string body = form.bytes();
    const std::string& sent = c.readOnce ? original : rewritten;
    // Compared whole, not printed: the bodies run to megabytes.
    EXPECT_TRUE(body == std::string("--") + kBoundary + "\r\n\r\n" + sent + "\r\n--" + kBoundary + "--\r\n")
        << (body.find(original) != std::string::npos ? "the bytes read first were sent" : "the rewritten bytes were sent");
    EXPECT_EQ(file.bytesRead, c.readOnce ? c.size : 2 * c.size);
  }
}

// Small and large files, with the boundary line nowhere, at the start, across the 1 MiB step of
// the search and at the end: the body is the framing around the file's exact bytes, under the
// boundary that no content holds.
TEST(MultipartBodyTest, FilesOfEverySizeAreSentWholeUnderABoundaryNoneHolds) {
  const std::string line = std::string("--") + kBoundary;
  const auto fresh = [] { return std::string("Fresh-Boundary"); };
  for (const std::size_t size : {std::size_t{100}, kMiB, kMiB + 1, 2 * kMiB + 100}) {
    std::vector<std::pair<const char*, std::optional<std::size_t>>> places = {
        {"nowhere", std::nullopt}, {"at the start", 0}, {"at the end", size - line.size()}};
    if (size > kMiB) places.push_back({"across the 1 MiB step", kMiB - 5});
    for (const auto& [where, at] : places) {
      SCOPED_TRACE(std::to_string(size) + " bytes, boundary " + where);
      std::string content(size, 'x');
      for (std::size_t i = 0; i < size; i += 97) content[i] = static_cast<char>('A' + i % 26);
      if (at) content.replace(*at, line.size(), line);
      for (const std::size_t piece : {std::size_t{4096}, 2 * kMiB}) {
        const PiecewiseSource file(content, piece);
        const auto form = encodeMultipart({{"file", FormDataPart{{{"Content-Type", "audio/wav"}}, &file}},
                                           {"filepath", std::string_view("a.wav")}},
                                          kBoundary, fresh);
        const std::string boundary = at ? "Fresh-Boundary" : kBoundary;
        EXPECT_EQ(form.boundary(), boundary);
        EXPECT_TRUE(form.bytes() == "--" + boundary + "\r\nContent-Type: audio/wav\r\n\r\n" + content + "\r\n--" +
                                    boundary + "\r\nContent-Disposition: form-data; name=\"filepath\"\r\n\r\na.wav\r\n--" +
                                    boundary + "--\r\n")
            << "piece " << piece;
      }
    }
  }
}

TEST(MultipartBodyTest, RandomBoundariesDiffer) {
  const std::string first = makeRandomBoundary();
  EXPECT_TRUE(first.starts_with("Boundary-"));
  EXPECT_EQ(first.size(), 33u);
  EXPECT_NE(first, makeRandomBoundary());
}

// The request's header must name the boundary the body really uses.
TEST(MultipartBodyTest, TheRequestNamesTheBoundaryItsBodyUses) {
  auto config = test::configWithApiAt("http://127.0.0.1:9");
  test::FakeAccessProvider access("token");
  test::FakeHttpClient http;
  RequestCore core(config, access, http);
  const CreateVersionRequest request{{std::string("x\r\n--") + kBoundary + "\r\ny", "a.bin", "application/octet-stream"}};

  core.sendMultipart("http://127.0.0.1:9/v0.1/assets/a1/versions", HttpMethod::post, request);

  ASSERT_EQ(http.sent().size(), 1u);
  const auto sent = http.sent()[0];
  const std::string& contentType = sent.request.headers[0].value;
  ASSERT_TRUE(contentType.starts_with("multipart/form-data; boundary=")) << contentType;
  const std::string boundary = contentType.substr(std::string("multipart/form-data; boundary=").size());
  EXPECT_NE(boundary, kBoundary);
  EXPECT_TRUE(sent.body.starts_with("--" + boundary + "\r\n"));
  EXPECT_TRUE(sent.body.ends_with("\r\n--" + boundary + "--\r\n"));
}

}  // namespace
}  // namespace tessary::Api
