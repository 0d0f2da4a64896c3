#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace tessary::platform::memory::test {

// Runs `body` in a forked child, which starts with this thread alone and keeps its malloc settings
// to itself; its return is the exit code, -1 when the child did not exit.
inline int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What malloc_info tells of this process's heaps (arenas), as XML text; empty when it failed.
inline std::string mallocInfo() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = ::open_memstream(&text, &size);
  if (stream == nullptr) return {};
  const bool written = ::malloc_info(0, stream) == 0;
  std::fclose(stream);
  std::string info = written ? std::string(text, size) : std::string();
  std::free(text);
  return info;
}

}  // namespace tessary::platform::memory::test
