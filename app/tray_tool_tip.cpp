#include "app/tray_tool_tip.h"

#include <QSystemTrayIcon>

#include "app/sync_failure_text.h"

namespace tessary::app {

TrayToolTip::TrayToolTip(QSystemTrayIcon& icon, SyncSupervisorObserver& sync) : icon_(icon), sync_(sync) {
  listener_ = sync_.addListener([this] { refresh(); });
  refresh();
}

TrayToolTip::~TrayToolTip() { sync_.removeListener(listener_); }

void TrayToolTip::refresh() {
  const QString failure = syncFailureText(sync_);
  const QString text = failure.isEmpty() ? QString("Tessary") : "Tessary\n" + failure;
  // Only a change reaches the tray host: a pass ends many times without one.
  if (icon_.toolTip() != text) icon_.setToolTip(text);
}

}  // namespace tessary::app
