#include "sync/changes/modification_description.h"

namespace tessary {

std::string modificationDescription(const ModificationType& type, const std::string& oldPath) {
  std::string text;
  if (type.content) text += "modified ";
  if (type.content && type.filename) text += "and ";
  if (type.filename) text += "renamed from: " + oldPath;
  return text;
}

}  // namespace tessary
