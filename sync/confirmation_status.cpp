#include "sync/confirmation_status.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/error_description.h"

namespace tessary {

namespace {

std::atomic<ConfirmationStatus*>& sharedRegistry() {
  static std::atomic<ConfirmationStatus*> registry = nullptr;
  return registry;
}

DeleteDialogId makeDialogId() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

ConfirmationState statusAnswering(ConfirmationOption option) {
  return static_cast<ConfirmationState>(static_cast<std::uint8_t>(option) + 3);
}

}  // namespace

ConfirmationStatus::ConfirmationStatus(Dependencies dependencies) : dependencies_(dependencies) {}

ConfirmationStatus& ConfirmationStatus::configureShared(Dependencies dependencies) {
  auto registry = std::make_unique<ConfirmationStatus>(dependencies);
  ConfirmationStatus* expected = nullptr;
  if (!sharedRegistry().compare_exchange_strong(expected, registry.get())) {
    throw std::logic_error("The shared confirmation registry is already configured");
  }
  return *registry.release();
}

ConfirmationStatus& ConfirmationStatus::shared() {
  ConfirmationStatus* registry = sharedRegistry().load();
  if (!registry) throw std::logic_error("The shared confirmation registry is not configured");
  return *registry;
}

bool ConfirmationStatus::hasExpired(const Metadata& entry) const {
  return entry.responseExpiresAt && *entry.responseExpiresAt < dependencies_.clock.monotonicNow();
}

void ConfirmationStatus::request(const std::string& apiId, const std::string& displayName,
                                 const std::vector<Option>& options) {
  std::lock_guard lock(mutex_);
  const auto existing = metadataByApiId_.find(apiId);
  if (existing != metadataByApiId_.end() && !hasExpired(existing->second)) return;
  metadataByApiId_.insert_or_assign(apiId, Metadata{.status = Status::needed,
                                                    .apiId = apiId,
                                                    .displayName = displayName,
                                                    .options = std::set<Option>(options.begin(), options.end()),
                                                    .dialogId = std::nullopt,
                                                    .responseExpiresAt = std::nullopt,
                                                    .requestNumber = requestCount_++});
}

ConfirmationStatus::Status ConfirmationStatus::status(const std::string& apiId) const {
  std::lock_guard lock(mutex_);
  const auto entry = metadataByApiId_.find(apiId);
  if (entry == metadataByApiId_.end() || hasExpired(entry->second)) return Status::unneeded;
  return entry->second.status;
}

std::vector<ConfirmationStatus::DialogToOpen> ConfirmationStatus::takeRequestedEntries() {
  std::lock_guard lock(mutex_);
  std::vector<Metadata*> requested;
  for (auto& [apiId, entry] : metadataByApiId_) {
    if (entry.status == Status::needed) requested.push_back(&entry);
  }
  std::sort(requested.begin(), requested.end(),
            [](const Metadata* a, const Metadata* b) { return a->requestNumber < b->requestNumber; });

  std::vector<DialogToOpen> dialogs;
  std::map<std::set<Option>, std::size_t> dialogByOptions;
  for (Metadata* entry : requested) {
    auto [slot, isNew] = dialogByOptions.try_emplace(entry->options, dialogs.size());
    if (isNew) dialogs.push_back(DialogToOpen{.id = makeDialogId(), .options = entry->options, .displayNames = {}});
    DialogToOpen& dialog = dialogs[slot->second];
    dialog.displayNames.push_back(entry->displayName);
    pendingDialogs_[dialog.id].push_back(entry->apiId);
    entry->status = Status::pending;
    entry->dialogId = dialog.id;
  }
  return dialogs;
}

void ConfirmationStatus::showPendingDialogs() noexcept {
  std::vector<DialogToOpen> dialogs;
  try {
    dialogs = takeRequestedEntries();
  } catch (...) {
    // Out of memory: the entries that were not taken stay requested for the next pass.
    dependencies_.log.error("Could not collect the pending delete confirmations",
                            LogContext(descriptionForLog(std::current_exception())));
  }
  for (const auto& dialog : dialogs) open(dialog);
}

void ConfirmationStatus::open(const DialogToOpen& dialog) noexcept {
  try {
    dependencies_.mainActor.invoke(
        [&] { dependencies_.windows.open(dialog.id, dialog.displayNames, dialog.options, *this); });
  } catch (...) {
    dependencies_.log.error("Could not open a delete dialog", LogContext(descriptionForLog(std::current_exception())));
    // Unless it was answered before it failed, the next pass offers its items again.
    try {
      closedWithoutAnswer(dialog.id);
    } catch (...) {
    }
  }
}

void ConfirmationStatus::answer(Option option, const DeleteDialogId& dialogId) {
  {
    std::lock_guard lock(mutex_);
    const auto dialog = pendingDialogs_.find(dialogId);
    if (dialog == pendingDialogs_.end()) return;
    const auto expiresAt = dependencies_.clock.monotonicNow() + responseValidity;
    for (const auto& apiId : dialog->second) {
      auto& entry = metadataByApiId_.at(apiId);
      if (entry.dialogId != dialogId) continue;
      entry.status = statusAnswering(option);
      entry.responseExpiresAt = expiresAt;
      entry.dialogId.reset();
    }
    pendingDialogs_.erase(dialog);
  }
  dependencies_.syncs.requestSync(SyncReason::userInput);
}

void ConfirmationStatus::closedWithoutAnswer(const DeleteDialogId& dialogId) {
  std::lock_guard lock(mutex_);
  const auto dialog = pendingDialogs_.find(dialogId);
  if (dialog == pendingDialogs_.end()) return;
  for (const auto& apiId : dialog->second) {
    auto& entry = metadataByApiId_.at(apiId);
    if (entry.dialogId != dialogId) continue;
    entry.status = Status::needed;
    entry.dialogId.reset();
  }
  pendingDialogs_.erase(dialog);
}

}  // namespace tessary
