#include "sync/pass/sync_supervisor_observer.h"

#include <vector>

namespace tessary {

SyncSupervisorObserver::SyncSupervisorObserver(Clock& clock) : clock_(clock) {}

SyncSupervisorObserver& SyncSupervisorObserver::shared() {
  static auto* observer = new SyncSupervisorObserver();
  return *observer;
}

void SyncSupervisorObserver::setActive(bool value) {
  isActive_ = value;
  publish();
}

void SyncSupervisorObserver::setPerformingSync(bool value) {
  isPerformingSync_ = value;
  if (!value) lastSync_ = clock_.now();
  publish();
}

void SyncSupervisorObserver::setFailure(std::optional<SyncFailure> failure) {
  failure_ = std::move(failure);
  publish();
}

void SyncSupervisorObserver::setNextAttempt(NextSyncAttempt next) {
  nextAttempt_ = next;
  publish();
}

SyncSupervisorObserver::ListenerId SyncSupervisorObserver::addListener(Listener listener) {
  const auto id = nextListenerId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void SyncSupervisorObserver::removeListener(ListenerId id) { listeners_.erase(id); }

void SyncSupervisorObserver::publish() {
  // A listener may add or remove listeners while it runs.
  std::vector<Listener> listeners;
  listeners.reserve(listeners_.size());
  for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  for (const auto& listener : listeners) listener();
}

}  // namespace tessary
