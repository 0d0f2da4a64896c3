#pragma once

#include <string>
#include <vector>

namespace tessary {

// Texts joined with "," and no blank, as rows keep tags and genres; an empty list gives "".
std::string joinedTexts(const std::vector<std::string>& texts);

}  // namespace tessary
