#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/main_actor.h"
#include "foundation/memory_releaser.h"
#include "platform/file_events/file_event_stream.h"
#include "sync/pass/app_delegate_operations.h"
#include "sync/change_detector.h"
#include "sync/detection_error_classifier.h"
#include "sync/diff.h"
#include "sync/pending_confirmation_dialogs.h"
#include "sync/pass/store_object_factory.h"
#include "sync/sync_user.h"
#include "tests/sync/sync_test_tools.h"

namespace tessary::test {

class FakeUser final : public SyncUser {
 public:
  // The folder at `syncDirectory` now is the chosen one; without a folder there, none is (no folder
  // has device 0).
  FakeUser(std::string id, std::filesystem::path syncDirectory, Journal& journal)
      : id_(std::move(id)),
        syncDirectory_(std::move(syncDirectory)),
        identity_(folderIdentity(syncDirectory_).value_or(FolderIdentity{})),
        journal_(journal) {}

  std::string id() const override { return id_; }
  std::filesystem::path syncDirectory() const override { return syncDirectory_; }
  FolderIdentity syncDirectoryIdentity() const override { return identity_; }
  void refreshAccess(std::int64_t minTtlSeconds) override {
    journal_.add("refreshAccess " + std::to_string(minTtlSeconds));
    if (refreshFailure) std::rethrow_exception(refreshFailure);
    if (failRefresh) throw std::runtime_error("The refresh token was revoked");
  }

  bool failRefresh = false;
  // Thrown by refreshAccess in place of failRefresh's error.
  std::exception_ptr refreshFailure;

 private:
  std::string id_;
  std::filesystem::path syncDirectory_;
  FolderIdentity identity_;
  Journal& journal_;
};

class FakeCurrentUser final : public CurrentUserProvider {
 public:
  std::shared_ptr<SyncUser> currentUser() const override {
    std::lock_guard lock(mutex_);
    if (failure_) throw std::runtime_error(*failure_);
    return user_;
  }
  void set(std::shared_ptr<SyncUser> user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
  }
  // Reads throw this text while it is set.
  void failReads(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<SyncUser> user_;
  std::optional<std::string> failure_;
};

// Hands out store objects that only record when they are released (the store type is opaque here).
class FakeStoreObjects final : public StoreObjectFactory {
 public:
  explicit FakeStoreObjects(Journal& journal) : journal_(journal) {}

  std::shared_ptr<store::CoreData> makeStoreObject(const std::string& userId) override {
    const int number = ++made_;
    journal_.add("store object " + std::to_string(number) + " for " + userId);
    if (failure) throw std::runtime_error(*failure);
    std::shared_ptr<store::CoreData> object(nullptr, [&journal = journal_, number](store::CoreData*) {
      journal.add("store object " + std::to_string(number) + " released");
    });
    std::lock_guard lock(mutex_);
    lastMade_ = object;
    return object;
  }
  std::weak_ptr<store::CoreData> lastMade() const {
    std::lock_guard lock(mutex_);
    return lastMade_;
  }

  // Making a store object throws this text.
  std::optional<std::string> failure;

 private:
  Journal& journal_;
  std::atomic<int> made_ = 0;
  mutable std::mutex mutex_;
  std::weak_ptr<store::CoreData> lastMade_;
};

// A change whose answer and failures the test chooses; it journals every call.
class ScriptedDiff final : public Diff {
 public:
  ScriptedDiff(std::string name, Journal& journal, ResolutionAction answer = ResolutionAction::resolve,
               ResolutionPriority priority = ResolutionPriority::assets)
      : name_(std::move(name)), journal_(journal), answer_(answer), priority_(priority) {}
  ~ScriptedDiff() override {
    if (journalsRelease) journal_.add("released " + name_);
  }

  void resolve() override { act("resolve"); }
  void resolveHolding(TransferSlots::Slot& slot) override {
    slot.take();
    if (givesSlotBackAtOnce) slot.release();
    resolve();
  }
  ResolutionAction checkAllowed() noexcept override {
    journal_.add("checkAllowed " + name_);
    return answer_;
  }
  void handleNotPermitted() override { act("handleNotPermitted"); }
  void requestConfirmation() override { act("requestConfirmation"); }
  void revert() override { act("revert"); }
  void hide() override { act("hide"); }
  void recordFailure(const std::exception_ptr& error) noexcept override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& exception) {
      journal_.add("recordFailure " + name_ + ": " + exception.what());
    } catch (...) {
      journal_.add("recordFailure " + name_);
    }
  }
  std::string logDescription() const override {
    if (descriptionFailure) throw std::runtime_error(*descriptionFailure);
    return "change " + name_;
  }
  std::string errorDescription() const override {
    if (descriptionFailure) throw std::runtime_error(*descriptionFailure);
    return "Change " + name_ + " failed";
  }
  ResolutionPriority priority() const override { return priority_; }
  bool isTransfer() const override { return transfer; }

  // Says it is an upload or a download.
  bool transfer = false;
  // Journals "released <name>" when the last holder lets it go.
  bool journalsRelease = false;
  // As a download whose bytes are all there: its transfer slot goes back before its action runs.
  bool givesSlotBackAtOnce = false;
  // Runs inside every action, after the action's journal entry and before its failure.
  std::function<void()> duringAction;
  // The action that throws this text when it runs.
  std::optional<std::string> failure;
  // The action throws this error when it runs (before `failure`).
  std::exception_ptr thrown;
  // Both descriptions throw this text.
  std::optional<std::string> descriptionFailure;

 private:
  void act(const std::string& action) {
    journal_.add(action + " " + name_);
    if (duringAction) duringAction();
    if (thrown) std::rethrow_exception(thrown);
    if (failure) throw std::runtime_error(*failure);
  }

  std::string name_;
  Journal& journal_;
  ResolutionAction answer_;
  ResolutionPriority priority_;
};

struct DetectionScript {
  std::vector<std::shared_ptr<Diff>> diffs{};
  // When set, collectDiffs answers what this makes in place of `diffs`, and neither the script nor
  // the detector holds those changes.
  std::function<std::vector<std::shared_ptr<Diff>>()> makeDiffs{};
  bool serverListsAreEmpty = false;
  // Thrown by detect.
  std::exception_ptr failure{};
  // Thrown by collectDiffs.
  std::exception_ptr collectFailure{};
  // When set, detect waits here, so that the test acts while a pass runs.
  std::shared_ptr<Gate> gate{};
};

class FakeDetector final : public ChangeDetector {
 public:
  FakeDetector(DetectionScript script, int number, Journal& journal)
      : script_(std::move(script)), number_(number), journal_(journal) {}
  ~FakeDetector() override { journal_.add("detector " + std::to_string(number_) + " released"); }

  void detect() override {
    journal_.add("detect");
    if (script_.gate) script_.gate->pass();
    if (script_.failure) std::rethrow_exception(script_.failure);
  }
  std::vector<std::shared_ptr<Diff>> collectDiffs() override {
    journal_.add("collectDiffs");
    if (script_.collectFailure) std::rethrow_exception(script_.collectFailure);
    if (script_.makeDiffs) return script_.makeDiffs();
    return script_.diffs;
  }
  bool serverListsAreEmpty() const override { return script_.serverListsAreEmpty; }

 private:
  DetectionScript script_;
  int number_;
  Journal& journal_;
};

// Each pass gets the next script; the last one is used again when they run out.
class FakeDetectors final : public DetectorFactory {
 public:
  explicit FakeDetectors(Journal& journal, const FakeStoreObjects& storeObjects)
      : journal_(journal), storeObjects_(storeObjects) {}

  void script(std::vector<DetectionScript> scripts) {
    std::lock_guard lock(mutex_);
    scripts_ = std::move(scripts);
    next_ = 0;
  }

  std::unique_ptr<ChangeDetector> makeDetector(std::shared_ptr<store::CoreData> cd) override {
    std::lock_guard lock(mutex_);
    const int number = ++made_;
    const auto lastMade = storeObjects_.lastMade();
    const bool overPassStore = !lastMade.expired() && !cd.owner_before(lastMade) && !lastMade.owner_before(cd);
    journal_.add("detector " + std::to_string(number) + (overPassStore ? " over the new store object" : " over another store object"));
    DetectionScript script;
    if (!scripts_.empty()) script = scripts_[std::min(next_++, scripts_.size() - 1)];
    return std::make_unique<FakeDetector>(std::move(script), number, journal_);
  }

 private:
  Journal& journal_;
  const FakeStoreObjects& storeObjects_;
  std::mutex mutex_;
  std::vector<DetectionScript> scripts_;
  std::size_t next_ = 0;
  int made_ = 0;
};

// Errors of the kinds the pass tells apart.
struct FakeApiError : std::runtime_error {
  FakeApiError() : std::runtime_error("The request failed with status code 500") {}
};
struct FakeListingError : std::runtime_error {
  FakeListingError() : std::runtime_error("Sync directory does not exist") {}
};
// What a later try may mend, as a list failure or a change failure.
struct FakeTransientApiError : FakeApiError {};

class FakeDetectionErrorClassifier final : public DetectionErrorClassifier {
 public:
  DetectionFailure classify(const std::exception_ptr& error) const override {
    try {
      std::rethrow_exception(error);
    } catch (const FakeApiError&) {
      return DetectionFailure::serverList;
    } catch (const FakeListingError&) {
      return DetectionFailure::diskListing;
    } catch (...) {
      return DetectionFailure::other;
    }
  }
  bool isTransient(const std::exception_ptr& error) const override {
    try {
      std::rethrow_exception(error);
    } catch (const FakeTransientApiError&) {
      return true;
    } catch (...) {
      return false;
    }
  }
};

class FakeAppDelegate final : public AppDelegateOperations {
 public:
  FakeAppDelegate(Journal& journal, MainActor& mainActor) : journal_(journal), mainActor_(mainActor) {}

  bool checkAppVersion() override {
    journal_.add(onMain("checkAppVersion"));
    if (versionCheckFailure) throw std::runtime_error(*versionCheckFailure);
    return !versionUnsupported;
  }
  void showWelcomeWindowIfNeeded() override {
    journal_.add(onMain("showWelcomeWindowIfNeeded"));
    if (welcomeWindowFailure) throw std::runtime_error(*welcomeWindowFailure);
  }
  void showMainWindow() override { journal_.add(onMain("showMainWindow")); }
  void signOutAfterRefusedAccess() override { journal_.add(onMain("signOutAfterRefusedAccess")); }

  // The operation throws this text.
  std::optional<std::string> versionCheckFailure;
  std::optional<std::string> welcomeWindowFailure;
  // The check showed the unsupported-version alert: the app is ending.
  bool versionUnsupported = false;

 private:
  std::string onMain(const std::string& call) const {
    return call + (mainActor_.isMainThread() ? " on main" : " off main");
  }

  Journal& journal_;
  MainActor& mainActor_;
};

class FakeConfirmations final : public PendingConfirmationDialogs {
 public:
  explicit FakeConfirmations(Journal& journal) : journal_(journal) {}
  void showPendingDialogs() override {
    journal_.add("showPendingDialogs");
    if (failure) throw std::runtime_error(*failure);
  }

  // Throws this text, although the registry promises not to: a pass must survive it.
  std::optional<std::string> failure;

 private:
  Journal& journal_;
};

// Counts the calls to hand memory back; with a journal set, also notes each there, so that a test
// sees what came before it. `during` runs inside each call.
class FakeMemoryReleaser final : public MemoryReleaser {
 public:
  void releaseFreeMemory() noexcept override {
    if (journal) journal->add("release memory");
    if (during) during();
    ++calls_;
  }
  int calls() const { return calls_; }

  Journal* journal = nullptr;
  std::function<void()> during;

 private:
  std::atomic<int> calls_{0};
};

class FakeStream final : public platform::file_events::FileEventStream {
 public:
  explicit FakeStream(Journal& journal) : journal_(journal) {}
  void start() override { journal_.add("stream start"); }
  void stop() override { journal_.add("stream stop"); }

 private:
  Journal& journal_;
};

// Records the streams asked for and keeps their callbacks, so a test can fire file events.
class FakeFileEvents final : public platform::file_events::FileEventService {
 public:
  explicit FakeFileEvents(Journal& journal) : journal_(journal) {}

  std::unique_ptr<platform::file_events::FileEventStream> createStream(const std::filesystem::path& root,
                                                                       Callback callback) override {
    journal_.add("create stream on " + root.string());
    if (failCreation) return nullptr;
    std::lock_guard lock(mutex_);
    callback_ = callback;
    if (makesStreams) return makesStreams->createStream(root, std::move(callback));
    return std::make_unique<FakeStream>(journal_);
  }
  // Fires the stream's callback as the main thread would.
  void fire() {
    Callback callback;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
    }
    if (!callback) throw std::logic_error("no stream was created");
    callback();
  }

  bool failCreation = false;
  // When set, the streams are made by this service instead of being fakes.
  platform::file_events::FileEventService* makesStreams = nullptr;

 private:
  Journal& journal_;
  std::mutex mutex_;
  Callback callback_;
};

}  // namespace tessary::test
