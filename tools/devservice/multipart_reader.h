#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/devservice/received_part.h"

namespace tessary::devservice {

// The boundary that a "multipart/form-data; boundary=..." Content-Type names (its quotes taken
// off); nullopt when it names none.
std::optional<std::string> multipartBoundary(const std::string& contentType);

// Takes a multipart body piece by piece, in pieces of any size, and splits it into its parts. The
// content of a part with a file name goes to a file of its own at a path from `freshFile`, hashed
// on the way; the content of a part without one is kept as text.
class MultipartReader {
 public:
  MultipartReader(const std::string& boundary, std::function<std::filesystem::path()> freshFile);
  ~MultipartReader();

  // False when the body is malformed or a part's file cannot be written; the reader then takes
  // nothing more.
  bool take(std::string_view piece);
  // The parts once the closing boundary came; nullopt for a body that ended short of it.
  std::optional<ReceivedParts> finish();

 private:
  bool readPreamble();
  bool readHeaders();
  bool readContent();
  bool readAfterBoundary();
  bool beginContent();
  bool appendContent(std::string_view bytes);
  bool endPart();

  enum class Stage { preamble, headers, content, afterBoundary, done, failed };

  const std::string openingDelimiter_;
  const std::string delimiter_;
  std::function<std::filesystem::path()> freshFile_;
  Stage stage_ = Stage::preamble;
  // What arrived and is not yet taken apart; never much more than one piece.
  std::string pending_;
  ReceivedPart part_;
  std::unique_ptr<StoredFileWriter> partFile_;
  ReceivedParts parts_;
};

// Reads the multipart body stored at `body` with MultipartReader.
std::optional<ReceivedParts> readMultipartFile(const std::filesystem::path& body,
                                               const std::string& boundary,
                                               std::function<std::filesystem::path()> freshFile);

}  // namespace tessary::devservice
