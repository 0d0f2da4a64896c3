#pragma once

#include <chrono>
#include <functional>

namespace tessary::test {

// Generous bound for waiting on another thread or process; reaching it means the test failed.
inline constexpr std::chrono::seconds kGenerousTimeout{20};

// Polls `condition` until it holds or the timeout passes; true when it held. For awaiting work that
// another thread or process does, never for letting time pass.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = kGenerousTimeout);

}  // namespace tessary::test
