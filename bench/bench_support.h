#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessary::bench {

// A fresh folder below `parent`, else below $TESSARY_BENCH_DIR, else below the temporary
// directory; removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix, const std::filesystem::path& parent = {});
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes out everything waiting to be written to the file system that holds `path`, so that a timed
// step does not pay for the writes of the setup (or the step) before it.
void flushFileSystem(const std::filesystem::path& path);

// Runs a program (looked up in PATH) with its standard output going to `output` (e.g. /dev/null)
// and waits for it; throws when it cannot start or does not exit with 0. No shell is involved.
void runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& output);

// The same, answering how long the program ran.
std::chrono::duration<double> timeProgram(const std::vector<std::string>& arguments,
                                          const std::filesystem::path& output);

// The same, answering the program's own peak resident memory in KiB, sampled from its VmHWM while
// it runs. (The kernel's figure for a waited child starts from the memory of the process that
// spawned it, so it would show this process's size for any small program.)
std::int64_t runProgramMeasuringPeakKib(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& output);

// The process's resident set high-water mark in KiB (VmHWM), and a reset of it to the current
// size (after handing freed heap memory back), so that the peak of one step can be measured.
std::int64_t peakResidentKib();
void resetPeakResident();

}  // namespace tessary::bench
