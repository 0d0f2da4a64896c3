#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tessary {

// An item's sync state as the app and the badge extension share it. The raw text is what the store
// rows, the shared "StatusDict" and the badge identifiers hold, so it must never change.
class SyncStatus {
 public:
  enum Case : std::uint8_t {
    hidden,
    unknown,
    uploading,
    downloading,
    waitingForConfirmation,
    inSync,
    failed,
    failedWithApiError,
    failedOverStorageLimit,
    failedWithoutPermissions,
    failedLargeFileSize,
  };
  static constexpr std::size_t caseCount = 11;

  constexpr SyncStatus(Case value) : value_(value) {}

  // The case whose raw text equals `rawValue` exactly (no case folding, no trimming).
  static std::optional<SyncStatus> fromRawValue(std::string_view rawValue);
  // Every case, in declaration order.
  static const std::array<SyncStatus, caseCount>& allCases();

  constexpr Case value() const { return value_; }
  std::string_view rawValue() const;
  // The badge's symbol image name and label, used by the badge extension only.
  std::string_view badgeSymbolName() const;
  std::string_view badgeLabel() const;

  friend constexpr bool operator==(SyncStatus, SyncStatus) = default;

 private:
  Case value_;
};

}  // namespace tessary

template <>
struct std::hash<tessary::SyncStatus> {
  std::size_t operator()(tessary::SyncStatus status) const noexcept {
    return std::hash<std::string_view>{}(status.rawValue());
  }
};
