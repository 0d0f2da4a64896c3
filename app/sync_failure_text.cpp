#include "app/sync_failure_text.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>

namespace tessary::app {
namespace {

QString localTime(Clock::WallTime time) {
  const auto when = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  const QLocale locale;
  const QString clock = locale.toString(when.time(), QLocale::ShortFormat);
  if (when.date() == QDate::currentDate()) return clock;
  return locale.toString(when.date(), QLocale::ShortFormat) + " " + clock;
}

QString nextAttemptText(const NextSyncAttempt& next) {
  switch (next.kind) {
    case NextSyncAttempt::Kind::at:
      return "Next attempt at " + localTime(next.at) + ".";
    case NextSyncAttempt::Kind::whenSyncFolderReturns:
      return "Next attempt once the sync folder is back.";
    case NextSyncAttempt::Kind::none:
      break;
  }
  return "Next attempt when sync resumes.";
}

}  // namespace

QString syncFailureText(const SyncSupervisorObserver& sync) {
  const auto& failure = sync.failure();
  if (!failure) return {};
  QString reason = QString::fromStdString(failure->reason);
  // The sentence gets its own full stop.
  while (reason.endsWith('.')) reason.chop(1);
  QString text = "Syncing failed at " + localTime(failure->failedAt) + ": " + reason;
  if (failure->failedItems > 1) text += QString(" (%1 items)").arg(failure->failedItems);
  text += ".";
  // The line above says "Syncing now" while the next attempt runs.
  if (!sync.isPerformingSync()) text += " " + nextAttemptText(sync.nextAttempt());
  return text;
}

}  // namespace tessary::app
