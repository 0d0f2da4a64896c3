#pragma once

#include <cstdint>

namespace tessary {

// What the sync pass does with a change, as the change's checkAllowed answers it.
enum class ResolutionAction : std::uint8_t {
  resolve = 0,              // Diff::resolve
  noAction = 1,             // nothing
  notPermitted = 2,         // Diff::handleNotPermitted
  requestConfirmation = 3,  // Diff::requestConfirmation
  revert = 4,               // Diff::revert
  hide = 5,                 // Diff::hide
};

}  // namespace tessary
