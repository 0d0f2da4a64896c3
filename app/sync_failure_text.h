#pragma once

#include <QString>

#include "sync/pass/sync_supervisor_observer.h"

namespace tessary::app {

// The line that tells of a failed pass, in the main window and the tray's tooltip: when it failed,
// why in one line (with the count when several items failed) and when the next attempt runs (left
// out while a pass runs). Empty while no failure is shown. Times are local, with the date only when
// it is not today.
QString syncFailureText(const SyncSupervisorObserver& sync);

}  // namespace tessary::app
