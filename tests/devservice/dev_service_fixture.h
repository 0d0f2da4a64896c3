#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "tools/devservice/dev_service.h"

namespace tessary::devservice::test {

// A started devservice with two users, "u1" (token "t1") and "u2" (token "t2"), and a client.
class DevServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.seedUser({"u1", "User One", "one@example.com", {{"asset_storage", 50}}, {"t1"}});
    service.seedUser({"u2", "User Two", std::nullopt, {}, {"t2"}});
    service.start();
    client = std::make_unique<httplib::Client>("127.0.0.1", service.port());
    // Ids in tests are escaped by hand; the client must send them as they are.
    client->set_url_encode(false);
  }

  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  // Parses an answer's body; fails the test when the request itself failed.
  static nlohmann::json body(const httplib::Result& result) {
    if (!result) {
      ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
      return nullptr;
    }
    return nlohmann::json::parse(result->body, nullptr, false);
  }

  // POST of a multipart upload with a "file" part and, when given, a "filepath" part.
  httplib::Result upload(const std::string& path, const std::string& token,
                         const std::string& content, const std::string& filename,
                         const std::optional<std::string>& filepath = std::nullopt) {
    httplib::MultipartFormDataItems items{{"file", content, filename, "application/octet-stream"}};
    if (filepath) items.push_back({"filepath", *filepath, "", ""});
    return client->Post(path.c_str(), bearer(token), items);
  }

  DevService service;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace tessary::devservice::test
