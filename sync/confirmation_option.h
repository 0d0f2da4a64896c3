#pragma once

#include <cstdint>

namespace tessary {

// A choice that a delete dialog offers (ConfirmationStatus::Option).
enum class ConfirmationOption : std::uint8_t {
  allow = 0,   // carry the deletion out on the server: "Delete"
  revert = 1,  // restore the item from the server: "Cancel & Replace"
  hide = 2,    // stop syncing the item: "Hide"
};

// Where one item's deletion stands with the user (ConfirmationStatus::Status). An answer with
// option o is recorded as the status o + 3.
enum class ConfirmationState : std::uint8_t {
  unneeded = 0,  // no entry, or the answer has expired
  needed = 1,    // requested, no dialog yet
  pending = 2,   // shown in an open dialog, not answered
  allowed = 3,   // answered allow
  revert = 4,    // answered revert
  hide = 5,      // answered hide
};

}  // namespace tessary
