#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/file_url.h"
#include "foundation/task_runner.h"
#include "store/cd_project_read_only.h"
#include "sync/pass/core_data_factory.h"
#include "sync/detection/diff_detector_factory.h"
#include "sync/detection/sync_detection_error_classifier.h"
#include "sync/pass/sync_pass.h"
#include "sync/pass/sync_supervisor_dependencies.h"
#include "sync/pass/sync_supervisor_observer.h"
#include "tests/sync/detection_service_fixture.h"
#include "tests/sync/sync_fakes.h"

namespace tessary::test {

// The app's sync pass, run on the test's thread, over the fixture's real sync folder, real store
// file and devservice: detection and every change it finds, with the change services the app
// gives them. Each pass makes its own store object over the fixture's container.
class RealPassFixture : public DetectionServiceFixture {
 protected:
  // Runs one whole pass; it ends by opening the delete dialogs of the fixture's registry.
  SyncPassOutcome runPass() {
    if (!detectors_) {
      detectors_ = std::make_unique<DiffDetectorFactory>(users, *api, clock, *container, changeServices());
    }
    const SyncSupervisorDependencies dependencies{
        .clock = clock,
        .mainActor = mainActor,
        .taskRunner = runner,
        .observer = observer,
        .fileEvents = fileEvents,
        .currentUser = users,
        .storeObjects = storeObjects,
        .detectors = *detectors_,
        .detectionErrors = classifier,
        .appDelegate = appDelegate,
        .confirmations = confirmations,
        .statuses = statuses,
        .memoryReleaser = memoryReleaser,
        .parallelTransfers = parallelTransfers,
    };
    const SyncPassOutcome outcome =
        SyncPass(dependencies, [this] { pausedByPass = true; }, [this] { pausedByPass = true; }).run();
    mainActor.runPending();
    return outcome;
  }


  // What a new start of the app brings to the passes over the same store file and sync folder: a
  // new store object and a new detector factory, whose hash cache is read again from the store.
  void restart() {
    detectors_.reset();
    cd = std::make_shared<store::CoreData>(*container, "user-1");
  }

  std::optional<store::CDProjectReadOnly> projectRowAt(const std::string& filePath) {
    for (const auto& row : cd->loadProjects()) {
      if (row.filePath == filePath) return row;
    }
    return std::nullopt;
  }

  std::vector<devservice::LoggedRequest> requestsWith(const std::string& method) const {
    std::vector<devservice::LoggedRequest> matching;
    for (const auto& request : service.requests()) {
      if (request.method == method) matching.push_back(request);
    }
    return matching;
  }

  // Whether a line of the sync channel holds `text` (lines carry their level's prefix), debug lines
  // included.
  bool logged(const std::string& text) {
    for (const auto* lines : {&capture.log(), &capture.belowMinimum()}) {
      const auto texts = lines->texts("sync");
      if (std::any_of(texts.begin(), texts.end(),
                      [&](const std::string& line) { return line.find(text) != std::string::npos; })) {
        return true;
      }
    }
    return false;
  }

  // How many transfers the passes run at once; the app's own limit unless a test sets another.
  std::size_t parallelTransfers = kParallelTransfers;
  TaskRunner runner{1};
  SyncSupervisorObserver observer{clock};
  Journal journal;
  FakeFileEvents fileEvents{journal};
  CoreDataFactory storeObjects{*container};
  SyncDetectionErrorClassifier classifier;
  FakeMemoryReleaser memoryReleaser;
  FakeAppDelegate appDelegate{journal, mainActor};
  bool pausedByPass = false;

 private:
  std::unique_ptr<DiffDetectorFactory> detectors_;
};

}  // namespace tessary::test
