#pragma once

#include <chrono>

#include "tests/e2e/app_session.h"
#include "tests/e2e/sync_views.h"

namespace tessary::bench {

// How often the app's progress is looked at: a small share of a run of seconds, and a light load
// (each look reads the app's output).
inline constexpr std::chrono::milliseconds kLookInterval{25};

// A pass has completed, every file of `expected` lies in the sync folder and its published status
// is "Synced". (The app's own downloads wake its folder watch, which starts another pass after its
// wait; that pass changes nothing and is not waited for.)
bool firstSyncDone(const e2e::AppSession& session, const e2e::FileTable& expected);

// Looks at the app every kLookInterval until its first sync is done; false when `bound` passed first.
bool waitForFirstSync(const e2e::AppSession& session, const e2e::FileTable& expected,
                      std::chrono::steady_clock::duration bound);

}  // namespace tessary::bench
