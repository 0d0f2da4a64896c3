/*
 * Records which files below a folder tree are opened or read, using one non-blocking inotify
 * descriptor with a watch on each folder that exists at construction. The constructor maps each
 * watch descriptor to its folder's path relative to the root. accessedFiles drains the pending
 * events into a set that grows across calls.
 */
#include "tests/e2e/file_access_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tessary::e2e {

FileAccessWatch::FileAccessWatch(const std::filesystem::path& root)
    : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  const auto watch = [&](const std::filesystem::path& folder) {
    const int id = inotify_add_watch(descriptor_, folder.c_str(), IN_OPEN | IN_ACCESS);
    if (id < 0) throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + folder.string());
    folders_[id] = folder.lexically_relative(root);
  };
  watch(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) watch(entry.path());
  }
}

FileAccessWatch::~FileAccessWatch() { ::close(descriptor_); }

std::set<std::string> FileAccessWatch::accessedFiles() {
  // Aligned so the buffer's records can be read as inotify_event.
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const auto length = ::read(descriptor_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    // With the queue empty the non-blocking read fails with EAGAIN, ending the drain.
    if (length <= 0) break;
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Each record is the header plus `len` bytes of padded name.
      at += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) accessed_.insert("(events lost)");
      // Events on a watched folder itself carry no name; the listing opens folders.
      if ((event->mask & IN_ISDIR) || event->len == 0) continue;
      const auto folder = folders_.find(event->wd);
      if (folder == folders_.end()) continue;
      const auto path = folder->second / event->name;
      // The root maps to ".", so "./a1.txt" normalizes to "a1.txt"; in folder "docs" it becomes
      // "docs/a3.txt".
      accessed_.insert(path.lexically_normal().generic_string());
    }
  }
  return accessed_;
}

}  // namespace tessary::e2e
