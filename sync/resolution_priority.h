#pragma once

namespace tessary {

// The order in which a pass runs its changes, lowest first: every project change before any file
// change (a file may need its project's new row), and the store repairs last.
enum class ResolutionPriority {
  projects,
  assets,
  databaseConsistency,
};

}  // namespace tessary
