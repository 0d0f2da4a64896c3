#pragma once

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

}  // namespace tessary
