#pragma once

namespace tessary {

// What changed in a modified file; a value that reports a change has at least one field true.
struct ModificationType {
  bool content = false;   // the bytes differ between the two sides
  bool filename = false;  // the path (name or folder) differs between the two sides

  friend bool operator==(const ModificationType&, const ModificationType&) = default;
};

}  // namespace tessary
