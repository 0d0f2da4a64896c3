#pragma once

#include "sync/pass/sync_supervisor_observer.h"

class QSystemTrayIcon;

namespace tessary::app {

// Keeps the tray icon's tooltip on the app's name, followed, while the last pass failed, by the line
// that tells of the failure. Both must outlive it.
class TrayToolTip {
 public:
  TrayToolTip(QSystemTrayIcon& icon, SyncSupervisorObserver& sync);
  ~TrayToolTip();
  TrayToolTip(const TrayToolTip&) = delete;
  TrayToolTip& operator=(const TrayToolTip&) = delete;

 private:
  void refresh();

  QSystemTrayIcon& icon_;
  SyncSupervisorObserver& sync_;
  SyncSupervisorObserver::ListenerId listener_;
};

}  // namespace tessary::app
