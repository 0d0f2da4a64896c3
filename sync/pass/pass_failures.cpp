#include "sync/pass/pass_failures.h"

#include "foundation/error_description.h"
#include "platform/http/transport_error.h"

namespace tessary {

namespace {
// Longer reasons are cut: the line is meant for a window's column and a tooltip.
constexpr std::size_t kLongestReason = 160;

std::string firstLine(std::string text) {
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.erase(end);
  if (text.size() > kLongestReason) {
    // Cut on a UTF-8 character boundary.
    std::size_t cut = kLongestReason;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "…";
  }
  return text.empty() ? std::string("Unknown error") : text;
}
}  // namespace

std::string failureReason(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const platform::http::AnswerTooLargeError& tooLarge) {
    return firstLine(tooLarge.what());
  } catch (const platform::http::TransportError& transport) {
    // libcurl's text for the code, then ": " and the details of this one transfer.
    std::string text = transport.what();
    if (const auto details = text.find(": "); details != std::string::npos) text.erase(details);
    return firstLine(std::move(text));
  } catch (...) {
  }
  return firstLine(descriptionForLog(error));
}

void PassFailures::clear() {
  std::lock_guard lock(mutex_);
  reasonCounts_.clear();
  mostFrequent_.clear();
  mostFrequentCount_ = 0;
  failedItems_ = 0;
  endedWith_.reset();
}

void PassFailures::addFailedChange(const std::exception_ptr& error) {
  std::string reason = failureReason(error);
  std::lock_guard lock(mutex_);
  ++failedItems_;
  const std::size_t count = ++reasonCounts_[reason];
  if (count > mostFrequentCount_) {
    mostFrequentCount_ = count;
    mostFrequent_ = std::move(reason);
  }
}

void PassFailures::setPassEnded(const std::exception_ptr& error) {
  std::string reason = failureReason(error);
  std::lock_guard lock(mutex_);
  endedWith_ = std::move(reason);
}

std::optional<PassFailures::Summary> PassFailures::summary() const {
  std::lock_guard lock(mutex_);
  // A pass that ended early carried out no change: its own failure is the reason.
  if (endedWith_) return Summary{*endedWith_, failedItems_};
  if (failedItems_ == 0) return std::nullopt;
  return Summary{mostFrequent_, failedItems_};
}

}  // namespace tessary
