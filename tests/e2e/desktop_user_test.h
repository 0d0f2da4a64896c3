#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/delete_dialog_driver.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/tray_host.h"
#include "tests/support/wait_for.h"

namespace tessary::e2e {

// An end-to-end test that uses the app as a user at the desktop does: a tray host to quit it from
// its menu, and a driver for the delete dialogs on the screen.
class DesktopUserTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    dialogs_ = std::make_unique<DeleteDialogDriver>(session_->workFolder());
    // Before the app starts: it looks for a tray once, at its launch.
    tray_ = std::make_unique<TrayHost>(session_->workFolder());
  }

  void TearDown() override {
    EndToEndTest::TearDown();
    tray_.reset();
  }

  // Quits the app from its tray menu, as a user does.
  void quitFromTray() {
    ASSERT_TRUE(test::waitFor([&] { return tray_->registrations() >= static_cast<std::size_t>(session_->launches()); }))
        << "the app's tray icon did not register";
    ASSERT_NO_THROW(tray_->click("Quit"));
    ASSERT_TRUE(session_->waitForAppExit()) << "the app did not quit";
  }

  // The requests since the log was last cleared that change something on the service.
  std::vector<std::string> serverWrites() {
    std::vector<std::string> writes;
    for (const auto& request : service_->requests()) {
      const std::string method = request.at("method");
      if (method != "GET") writes.push_back(method + " " + std::string(request.at("target")));
    }
    return writes;
  }

  std::unique_ptr<DeleteDialogDriver> dialogs_;
  std::unique_ptr<TrayHost> tray_;
};

}  // namespace tessary::e2e
