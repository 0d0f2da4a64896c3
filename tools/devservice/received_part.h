#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tools/devservice/stored_file.h"

namespace tessary::devservice {

// One part of a multipart body as the service received it.
struct ReceivedPart {
  std::string name = {};
  std::string filename = {};
  std::string contentType = {};
  std::uint64_t size = 0;
  // The content of a part without a file name (a text field such as "filepath").
  std::string text = {};
  // The content of a part with a file name, on disk; null for a part without one, and for a part
  // of a request that was not read to its end.
  std::shared_ptr<const StoredFile> file = {};

  // The part's content, wherever it is kept.
  std::string content() const { return file ? file->readAll() : text; }
};

// Ordered by part name; a repeated name keeps the order of arrival.
using ReceivedParts = std::multimap<std::string, ReceivedPart>;

}  // namespace tessary::devservice
