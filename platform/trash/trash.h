#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tessary::platform::trash {

// An item that could not be moved to the Trash; it is still where it was.
class TrashError : public std::runtime_error {
 public:
  enum class Reason {
    // The file system offers no Trash the item can go to (no Trash folder can be found or made on
    // its volume); the item is kept rather than removed for good.
    noTrashAvailable,
    // The item is missing, or the move itself failed (permissions, I/O).
    failed,
  };

  TrashError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}

  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// Moves the file or folder at `path`, with everything in it, to the user's Trash as the desktop
// keeps it (the freedesktop.org Trash, through GIO), where the user can restore it. A symbolic link
// is trashed itself, never what it points to. Throws TrashError when the item cannot go there; it is
// then left in place, never deleted.
void moveToTrash(const std::filesystem::path& path);

}  // namespace tessary::platform::trash
