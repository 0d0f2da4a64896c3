#include "accounts/user_observer.h"

#include <utility>

#include "accounts/storage_usage_text.h"
#include "api/users.h"
#include "foundation/error_description.h"
#include "foundation/log.h"

namespace tessary {
namespace {

// `value` times `factor`; nothing when that does not fit, which shows as an unknown use.
std::optional<std::int64_t> scaled(std::int64_t value, std::int64_t factor) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(value, factor, &product)) return std::nullopt;
  return product;
}

}  // namespace

UserObserver& UserObserver::shared() {
  static UserObserver observer;
  return observer;
}

void UserObserver::setIsLoggedIn(bool value) {
  isLoggedIn_ = value;
  publish(Field::isLoggedIn);
}

void UserObserver::setDisplayName(std::optional<std::string> value) {
  displayName_ = std::move(value);
  publish(Field::displayName);
}

void UserObserver::setEmail(std::optional<std::string> value) {
  email_ = std::move(value);
  publish(Field::email);
}

void UserObserver::setSyncPath(std::optional<std::string> value) {
  syncPath_ = std::move(value);
  publish(Field::syncPath);
}

void UserObserver::setStorageUsed(std::optional<std::int64_t> value) {
  storageUsed_ = value;
  publish(Field::storageUsed);
}

void UserObserver::setStorageLimit(std::optional<std::int64_t> value) {
  storageLimit_ = value;
  publish(Field::storageLimit);
}

std::string UserObserver::storageUsageText() const {
  return tessary::storageUsageText(storageUsed_, storageLimit_);
}

UserObserver::SubscriptionId UserObserver::subscribe(ChangeHandler handler) {
  const SubscriptionId id = nextSubscription_++;
  subscribers_.emplace(id, std::move(handler));
  return id;
}

void UserObserver::unsubscribe(SubscriptionId id) { subscribers_.erase(id); }

void UserObserver::publish(Field field) {
  // A handler may unsubscribe while it runs.
  const auto subscribers = subscribers_;
  for (const auto& [id, handler] : subscribers) handler(field);
}

void UserObserver::refreshStorage(MainActor& mainActor, const Api::RequestCore& api) {
  // A failure shows as an unknown figure; the line says why, since the request core logs only some
  // failures (a status, not a missing user or a transport error). A notice, not a warning: being
  // offline is no fault to report to the crash-report service.
  const auto logFailure = [](const char* message, const std::exception& failure) {
    Log::api().notice(message, LogContext(descriptionForLog(failure)));
  };

  std::optional<std::int64_t> used;
  try {
    used = scaled(Api::Users::counters(api).totalStorageInKb, 1000);
  } catch (const std::exception& failure) {
    logFailure("Could not refresh the storage in use", failure);
  }
  mainActor.invoke([&] { setStorageUsed(used); });

  std::optional<std::int64_t> limit;
  try {
    if (const auto gigabytes = Api::Users::me(api).assetStorageLimit()) {
      limit = scaled(*gigabytes, 1'000'000'000);
    }
  } catch (const std::exception& failure) {
    logFailure("Could not refresh the storage limit", failure);
  }
  mainActor.invoke([&] { setStorageLimit(limit); });
}

}  // namespace tessary
