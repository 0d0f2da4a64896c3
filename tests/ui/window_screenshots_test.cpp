// Screenshots of the app's windows on a real (virtual) X display, for a reviewer to look at: the
// main window signed out (with the extension box) and signed in while syncing, the welcome window,
// and the sign-in sheet in each of its stages. Each image is checked to show the window (its size,
// and more than a blank fill), then saved in the test's artifacts folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <set>

#include "app/login_sheet.h"
#include "app/main_window.h"
#include "app/sync_location_chooser.h"
#include "app/welcome_window.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

using Stage = LoginProcessCoordinator::Stage;

class WindowScreenshots : public ::testing::Test {
 protected:
  // Waits until `widget`'s window is on the screen and drawn, grabs it from the screen and saves it
  // as `<name>.png`.
  void capture(QWidget& widget, const std::string& name) {
    SCOPED_TRACE(name);
    widget.show();
    widget.raise();
    ASSERT_TRUE(pumpUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    // Give the window manager-less X server and Qt a few rounds to draw.
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QImage image = widget.screen()->grabWindow(widget.winId()).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), widget.size() * widget.devicePixelRatio());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    // Text, buttons and icons give many shades; a blank or black window gives one or two.
    EXPECT_GT(colours.size(), 8u);
    std::filesystem::create_directories(TESSARY_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(TESSARY_SCREENSHOT_DIR) / (name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    std::cout << "screenshot: " << file.string() << "\n";
  }

  app::SessionActions makeActions() {
    return app::SessionActions({
        .mainActor = world.mainActor, .taskRunner = world.taskRunner, .sync = sync, .desktop = desktop,
        .alerts = alerts, .standardDefaults = standard, .appGroupDefaults = world.appGroup, .statuses = statuses,
        .store = world.container, .clearCredentials = [] { return true; }, .clearCurrentUser = [] {},
        .moveToTrash = [](const auto&) {}, .supportAddress = "support@example.com", .planSelectionUrl = "",
        .showMainWindow = [] {}, .terminate = [] {},
    });
  }

  std::unique_ptr<app::MainWindow> makeWindow(bool extensionInstalled) {
    return std::make_unique<app::MainWindow>(app::MainWindow::Dependencies{
        .user = world.userObserver,
        .sync = syncState,
        .session = session,
        .control = sync,
        .makeCoordinator = [this] { return world.makeCoordinator(); },
        .sheet = world.sheetDependencies(sync),
        .isExtensionEnabled = [extensionInstalled] { return extensionInstalled; },
    });
  }

  SignInWorld world;
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  RecordingAlerts alerts;
  defaults::DefaultsSuite standard{world.temporary.path() / "standard.json"};
  SyncStatusWriter statuses{world.appGroup, world.clock};
  SyncSupervisorObserver syncState{world.clock};
  app::SessionActions session = makeActions();
};

TEST_F(WindowScreenshots, mainAndWelcomeWindows) {
  {
    auto window = makeWindow(false);
    capture(*window, "main-window-signed-out");
  }
  world.userObserver.setIsLoggedIn(true);
  world.userObserver.setDisplayName("User One");
  world.userObserver.setEmail("one@example.com");
  world.userObserver.setSyncPath("/home/one/Documents/Tessary");
  world.userObserver.setStorageUsed(1'250'000'000);
  world.userObserver.setStorageLimit(50'000'000'000);
  syncState.setActive(true);
  syncState.setPerformingSync(true);
  {
    auto window = makeWindow(true);
    capture(*window, "main-window-syncing");
  }
  app::WelcomeWindow welcome({"https://app.example.com", "https://help.example.com/getting-started",
                              "https://help.example.com/tessary-sync"});
  capture(welcome, "welcome-window");
}

TEST_F(WindowScreenshots, signInSheetStages) {
  auto window = makeWindow(true);
  window->show();
  window->findChild<QPushButton*>("logInButton")->click();
  QPointer<app::LoginSheet> sheet = window->loginSheet();
  ASSERT_NE(sheet, nullptr);
  capture(*sheet, "sign-in-sheet-1-not-started");

  sheet->findChild<QPushButton*>("launchBrowserButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return !world.browser->pages().empty(); }));
  capture(*sheet, "sign-in-sheet-2-waiting-for-browser");

  world.browserSignsIn();
  world.browser->open(world.browser->pages().back(), {});
  ASSERT_TRUE(pumpUntil([&] { return sheet->findChild<QPushButton*>("chooseLocationButton") != nullptr; }));
  capture(*sheet, "sign-in-sheet-3-waiting-for-directory");

  sheet->findChild<QPushButton*>("chooseLocationButton")->click();
  QWidget* chooser = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "syncLocationChooser" && widget->isVisible()) chooser = widget;
    }
    return chooser != nullptr;
  }));
  capture(*chooser, "sign-in-sheet-4-folder-chooser");
  chooser->close();

  // A second chooser takes a location.
  const auto location = world.temporary.makeFolder("Documents");
  sheet->findChild<QPushButton*>("chooseLocationButton")->click();
  app::SyncLocationChooser* second = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<app::SyncLocationChooser*>(widget); dialog && dialog != chooser && dialog->isVisible()) {
        second = dialog;
      }
    }
    return second != nullptr;
  }));
  second->setDirectory(QString::fromStdString(location.string()));
  second->accept();
  ASSERT_TRUE(pumpUntil([&] { return sheet->findChild<QPushButton*>("doneButton")->isEnabled(); }));
  capture(*sheet, "sign-in-sheet-5-has-directory");
}

}  // namespace
}  // namespace tessary::test
