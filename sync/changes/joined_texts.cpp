#include "sync/changes/joined_texts.h"

namespace tessary {

std::string joinedTexts(const std::vector<std::string>& texts) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += ',';
    text += texts[i];
  }
  return text;
}

}  // namespace tessary
