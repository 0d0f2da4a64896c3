#pragma once

#include "foundation/main_actor.h"

namespace tessary::app {

// The main actor over the Qt event loop of the application's thread. Work posted before the loop
// runs waits for it; work posted after the application object is gone is dropped.
class QtMainActor final : public MainActor {
 public:
  // Call on the thread that made the QCoreApplication.
  QtMainActor();

  void post(std::function<void()> work) override;
  bool isMainThread() const override;
};

}  // namespace tessary::app
