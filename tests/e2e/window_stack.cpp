#include "tests/e2e/window_stack.h"

#include <algorithm>

namespace tessary::e2e {

WindowStack::WindowStack(std::vector<std::uint32_t> bottomToTop, std::set<std::uint32_t> mapped)
    : order_(std::move(bottomToTop)), mapped_(std::move(mapped)) {}

void WindowStack::remove(std::uint32_t window) { std::erase(order_, window); }

void WindowStack::apply(const XWindowEvent& event) {
  switch (event.kind) {
    case XWindowEvent::Kind::created:
      // A new window starts above its siblings.
      remove(event.window);
      order_.push_back(event.window);
      break;
    case XWindowEvent::Kind::configured: {
      remove(event.window);
      const auto below = std::find(order_.begin(), order_.end(), event.above);
      order_.insert(event.above == 0 || below == order_.end() ? order_.begin() : below + 1, event.window);
      break;
    }
    case XWindowEvent::Kind::mapped:
      mapped_.insert(event.window);
      break;
    case XWindowEvent::Kind::unmapped:
      mapped_.erase(event.window);
      break;
    case XWindowEvent::Kind::destroyed:
      mapped_.erase(event.window);
      remove(event.window);
      break;
    case XWindowEvent::Kind::reparented:
      // Reparenting unmaps nothing by itself, but a window moved away is no longer stacked here.
      remove(event.window);
      if (event.above) {
        order_.push_back(event.window);
      } else {
        mapped_.erase(event.window);
      }
      break;
    case XWindowEvent::Kind::circulated:
      remove(event.window);
      order_.insert(event.above ? order_.end() : order_.begin(), event.window);
      break;
  }
}

std::optional<std::size_t> WindowStack::position(std::uint32_t window) const {
  const auto found = std::find(order_.begin(), order_.end(), window);
  if (found == order_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - order_.begin());
}

bool WindowStack::above(std::uint32_t upper, std::uint32_t lower) const {
  const auto upperAt = position(upper);
  const auto lowerAt = position(lower);
  return upperAt && lowerAt && *upperAt > *lowerAt;
}

std::uint32_t WindowStack::topMapped() const {
  const auto found = std::find_if(order_.rbegin(), order_.rend(), [&](auto window) { return mapped(window); });
  return found == order_.rend() ? 0 : *found;
}

}  // namespace tessary::e2e
