#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// The next candidate when a file or folder name is taken: "Photo.jpg" gives "Photo copy.jpg", which
// gives "Photo copy 2.jpg", then "Photo copy 3.jpg" and so on. The extension is the text after the
// last dot of the last path component. A text after " copy" that is no count is dropped, with the
// debug line "could not found count" on the application channel.
std::string nextCopyName(std::string_view name);

// The name without its extension and the extension's dot, by the rule above: "sub/Photo.jpg" gives
// "sub/Photo", "a.b/Song" stays as it is.
std::string_view deletingPathExtension(std::string_view name);

// Where a name stands in the copy-name sequence above: the name the sequence starts from (`root`)
// and the step that gives it (`step`: 0 for the root itself, 1 for "Photo copy.jpg", n for
// "Photo copy n.jpg"). A name with a smaller or equal step and the same root leads to it: "Photo
// copy 3.jpg" is a copy name of "Photo.jpg", "Photo copy.jpg" and "Photo copy 2.jpg". Only what
// nextCopyName itself appends counts as a copy suffix: " copy" in lower case, then a count of 2 or
// more written without sign, blanks or leading zeros.
struct CopyNamePlace {
  std::string root;
  std::uint64_t step = 0;

  friend bool operator==(const CopyNamePlace&, const CopyNamePlace&) = default;
};
CopyNamePlace copyNamePlace(std::string_view name);

}  // namespace tessary
