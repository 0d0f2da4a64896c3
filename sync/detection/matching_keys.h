#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/detection/file_number_key.h"

namespace tessary {

// The three keys by which the records of one item find each other, tried in this order: the file
// number, the path below the sync folder, the server id. Paths are in canonical Unicode form, so a
// name spelt decomposed on one side and composed on the other is one path.
//
// A slice that holds only a server record also has the path its item would have in the sync
// folder (`serverPath`). It is registered, so that a file found there later without a store row (a
// lost store) joins the server record instead of counting as new on both sides; it is never looked
// up, so a server record always finds its row by the server id, also when two items swapped names.
struct MatchingKeys {
  std::optional<FileNumberKey> systemId;
  std::optional<std::string> rootRelativePath;
  std::optional<std::string> apiId;
  std::optional<std::string> serverPath = std::nullopt;

  friend bool operator==(const MatchingKeys&, const MatchingKeys&) = default;
};

// The same keys as the matcher computes them, several times per item: each text is written into a
// buffer that keeps its room, so that computing keys allocates nothing once the buffers grew.
class MatchingKeyTexts {
 public:
  // One text key: present or not, its text in a buffer of its own.
  class Text {
   public:
    explicit operator bool() const { return present_; }
    std::string_view operator*() const { return text_; }
    void reset() { present_ = false; }
    // The buffer to write the key into; the key is present from then on.
    std::string& write() {
      present_ = true;
      return text_;
    }
    std::optional<std::string> owned() const { return present_ ? std::optional<std::string>(text_) : std::nullopt; }

   private:
    bool present_ = false;
    std::string text_;
  };

  std::optional<FileNumberKey> systemId;
  Text rootRelativePath;
  Text apiId;
  Text serverPath;

  // Every key absent, the buffers kept.
  void clear() {
    systemId.reset();
    rootRelativePath.reset();
    apiId.reset();
    serverPath.reset();
  }

  MatchingKeys owned() const { return {systemId, rootRelativePath.owned(), apiId.owned(), serverPath.owned()}; }
};

}  // namespace tessary
