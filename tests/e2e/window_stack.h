#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "tests/e2e/x_window_log.h"

namespace tessary::e2e {

// The root window's children as the X server stacks them, replayed from an XWindowLog: the first
// stack, then each event applied in the order the server carried them out.
class WindowStack {
 public:
  // The children when the log began, bottom to top, and those of them mapped.
  WindowStack(std::vector<std::uint32_t> bottomToTop, std::set<std::uint32_t> mapped);

  void apply(const XWindowEvent& event);

  bool mapped(std::uint32_t window) const { return mapped_.contains(window); }
  // Where `window` lies, 0 at the bottom; nullopt when it is not a child of the root window.
  std::optional<std::size_t> position(std::uint32_t window) const;
  // Both are children of the root window and `upper` lies above `lower`.
  bool above(std::uint32_t upper, std::uint32_t lower) const;
  // The highest mapped child, 0 when none is mapped.
  std::uint32_t topMapped() const;

 private:
  void remove(std::uint32_t window);

  std::vector<std::uint32_t> order_;
  std::set<std::uint32_t> mapped_;
};

}  // namespace tessary::e2e
