#pragma once

#include <cstddef>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/main_actor.h"
#include "foundation/memory_releaser.h"
#include "foundation/task_runner.h"
#include "platform/file_events/file_event_stream.h"
#include "sync/pass/app_delegate_operations.h"
#include "sync/change_detector.h"
#include "sync/detection_error_classifier.h"
#include "sync/pending_confirmation_dialogs.h"
#include "sync/pass/store_object_factory.h"
#include "sync/sync_status_writer.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "sync/sync_user.h"

namespace tessary {

// How many uploads and downloads of one priority a pass runs at once: a request to a distant
// server spends most of its time waiting for the answer.
inline constexpr std::size_t kParallelTransfers = 4;

// Everything the supervisor and its sync pass work with. Each must outlive the supervisor.
struct SyncSupervisorDependencies {
  Clock& clock;
  MainActor& mainActor;
  // Runs the work that the supervisor starts and does not wait for: full syncs, requests from
  // the event stream and the timer.
  TaskRunner& taskRunner;
  SyncSupervisorObserver& observer;
  platform::file_events::FileEventService& fileEvents;
  CurrentUserProvider& currentUser;
  StoreObjectFactory& storeObjects;
  DetectorFactory& detectors;
  DetectionErrorClassifier& detectionErrors;
  AppDelegateOperations& appDelegate;
  PendingConfirmationDialogs& confirmations;
  // The process's item status writer; every pass ends by writing what its changes left waiting.
  SyncStatusWriter& statuses;
  // Called after every full sync, on the thread that ran it, to hand what the pass freed back to
  // the system.
  MemoryReleaser& memoryReleaser;
  const LogChannel& log = Log::sync();
  // How many uploads and downloads of one priority a pass runs at once; 1 runs every change in turn.
  std::size_t parallelTransfers = kParallelTransfers;
};

}  // namespace tessary
