#include "platform/trash/trash.h"

#include <gio/gio.h>

#include <memory>

namespace tessary::platform::trash {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

void moveToTrash(const std::filesystem::path& path) {
  const std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
  GError* rawError = nullptr;
  if (g_file_trash(file.get(), nullptr, &rawError)) return;

  const std::unique_ptr<GError, ErrorFree> error(rawError);
  const std::string message = "Could not move " + path.string() + " to the Trash: " +
                              (error ? error->message : "unknown error");
  // GIO answers "not supported" when the item's volume has no Trash it may use.
  const bool noTrash = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  throw TrashError(noTrash ? TrashError::Reason::noTrashAvailable : TrashError::Reason::failed, message);
}

}  // namespace tessary::platform::trash
