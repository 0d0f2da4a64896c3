#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Names from the disk, the server and the store may spell the same text in different Unicode forms
// (a decomposed "é" from one file system, a composed one from another); these make them comparable.

// The text in Normalization Form C. Text that is not valid UTF-8 comes back unchanged.
std::string canonicalText(std::string_view text);

// canonicalText(head + separator + tail) written into `out`, which keeps its room: a caller that
// builds many such texts (detection's keys) allocates only while `out` grows.
void assignCanonicalText(std::string& out, std::string_view head, char separator, std::string_view tail);
// canonicalText(text) written into `out` the same way.
void assignCanonicalText(std::string& out, std::string_view text);

// The text in Normalization Form D, the form some file systems write names in. Text that is not
// valid UTF-8 comes back unchanged.
std::string decomposedText(std::string_view text);

// The text in Normalization Form C with its case folded: equal for texts that differ only in case
// or in canonically equivalent forms. Text that is not valid UTF-8 comes back unchanged.
std::string caseFoldedText(std::string_view text);

// Whether two names are the same text under canonical equivalence ("é" composed or decomposed): the
// one test for names from the disk, the store and the server. The bytes themselves stay as they are.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Whether the text is well-formed UTF-8: no stray or truncated byte, no overlong form, no surrogate,
// nothing beyond U+10FFFF. The server stores and lists only such names.
bool isValidUtf8(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8 written as "\xFF", for log lines
// about such a name; valid text comes back unchanged.
std::string escapingInvalidUtf8(std::string_view text);

}  // namespace tessary
