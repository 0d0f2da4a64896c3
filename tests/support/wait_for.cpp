/*
 * Polls a condition every 2 ms until a steady-clock deadline.
 */
#include "tests/support/wait_for.h"

#include <thread>

namespace tessary::test {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Checked before the deadline, so a condition that already holds answers true even with a zero
  // timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tessary::test
