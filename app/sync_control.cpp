#include "app/sync_control.h"

#include "sync/pass/sync_supervisor.h"

namespace tessary::app {

void SharedSupervisorControl::start() { SyncSupervisor::shared().start(); }

void SharedSupervisorControl::pause(bool waitForSync) { SyncSupervisor::shared().pause(waitForSync); }

void SharedSupervisorControl::requestSync(SyncReason reason) { SyncSupervisor::shared().requestSync(reason); }

}  // namespace tessary::app
