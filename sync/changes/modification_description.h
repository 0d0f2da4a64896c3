#pragma once

#include <string>

#include "sync/modification_type.h"

namespace tessary {

// The tail that the log descriptions of both modified-file changes share: "modified " for new
// content, "and " when the path changed too, "renamed from: " and the old path for a new path.
std::string modificationDescription(const ModificationType& type, const std::string& oldPath);

}  // namespace tessary
