// The sign-in sheet on a real (virtual) X display with no window manager: the main window, shown again
// while its sheet is open (the browser step's end brings the user back from the browser; "Settings"
// in the tray), never covers the sheet. Nothing but the app keeps the sheet in front there, and a
// window under its own modal sheet takes no clicks: the app would look frozen. The stacking order is
// asked of the X server itself.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/app_delegate.h"
#include "app/browser_sign_in.h"
#include "app/main_window.h"
#include "tests/ui/sign_in_world.h"

namespace tessary::test {
namespace {

// The X server's children of the root window, bottom to top; a top-level window with no window
// manager to reparent it is one of them. Asked over Qt's own connection, so every request Qt made
// before (a raise) is carried out first.
std::vector<xcb_window_t> stackingBottomToTop() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return {};
  xcb_connection_t* connection = x11->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (reply == nullptr) return {};
  const auto* children = xcb_query_tree_children(reply);
  std::vector<xcb_window_t> order(children, children + xcb_query_tree_children_length(reply));
  std::free(reply);
  return order;
}

// The window that has the keyboard focus.
xcb_window_t focusedWindow() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_window_t focus = reply->focus;
  std::free(reply);
  return focus;
}

// Where `window` is in the stacking order (0 at the bottom), or -1 when it is not a child of the root.
long stackingIndex(const std::vector<xcb_window_t>& order, const QWidget& window) {
  const auto found = std::find(order.begin(), order.end(), static_cast<xcb_window_t>(window.winId()));
  return found == order.end() ? -1 : found - order.begin();
}

// The launch's restore, the version check and the storage counters: unused here.
class QuietDelegateParts final : public app::SupportedVersionsSource, public app::UserSession {
 public:
  Api::NativeSupport::Models::Support supportedVersions() override { throw std::logic_error("unused"); }
  std::shared_ptr<User> restoreUser(std::chrono::seconds) override { throw std::logic_error("unused"); }
  void makeCurrent(std::shared_ptr<User>) override {}
  void refreshStorage() override {}
};

class SheetStackingTest;

// What brings the main window back while the sheet waits for the browser.
struct StackingCase {
  const char* name;
  std::function<void(SheetStackingTest&)> bringMainWindowBack;
  // The sheet's step afterwards, by the button it shows.
  const char* stepButton;
};

class SheetStackingTest : public ::testing::TestWithParam<StackingCase>, public app::AppWindowFactory {
 public:
  std::unique_ptr<QWidget> makeMainWindow() override {
    auto sheet = world.sheetDependencies(sync);
    sheet.showMainWindow = [this] {
      delegate->showMainWindow();
      ++mainWindowShownBySheet;
    };
    return std::make_unique<app::MainWindow>(app::MainWindow::Dependencies{
        .user = world.userObserver,
        .sync = syncState,
        .session = session,
        .control = sync,
        .makeCoordinator = [this] { return world.makeCoordinator(); },
        .sheet = sheet,
        .isExtensionEnabled = [] { return true; },
    });
  }
  std::unique_ptr<QWidget> makeWelcomeWindow() override { return std::make_unique<QWidget>(); }

  // A sign-in still waiting ends, and shows the main window, while the delegate is still here.
  void TearDown() override {
    FallbackAuthUserAgent::clearCurrent();
    world.auth->webAuth().cancel();
    auto idle = std::async(std::launch::async, [this] { world.taskRunner.waitUntilIdle(); });
    pumpUntil([&] { return idle.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  SignInWorld world;
  std::vector<std::string> steps;
  RecordingSyncControl sync{steps};
  RecordingDesktop desktop;
  RecordingAlerts alerts;
  defaults::DefaultsSuite standard{world.temporary.path() / "standard.json"};
  SyncStatusWriter statuses{world.appGroup, world.clock};
  SyncSupervisorObserver syncState{world.clock};
  app::SessionActions session{{
      .mainActor = world.mainActor, .taskRunner = world.taskRunner, .sync = sync, .desktop = desktop,
      .alerts = alerts, .standardDefaults = standard, .appGroupDefaults = world.appGroup, .statuses = statuses,
      .store = world.container, .clearCredentials = [] { return true; }, .clearCurrentUser = [] {},
      .moveToTrash = [](const auto&) {}, .supportAddress = "support@example.com", .planSelectionUrl = "",
      .showMainWindow = [] {}, .terminate = [] {},
  }};
  QuietDelegateParts quiet;
  app::WebBrowserSignIn browserSignIn{world.auth->webAuth()};
  std::unique_ptr<app::AppDelegate> delegate = std::make_unique<app::AppDelegate>(world.delegateDependencies({
      .alerts = alerts,
      .desktop = desktop,
      .standardDefaults = standard,
      .sync = sync,
      .versions = quiet,
      .userSession = quiet,
      .browserSignIn = browserSignIn,
      .windows = *this,
  }));
  int mainWindowShownBySheet = 0;
};

TEST_P(SheetStackingTest, theMainWindowShownAgainLeavesItsSheetInFront) {
  ASSERT_NE(qApp->nativeInterface<QNativeInterface::QX11Application>(), nullptr)
      << "this test needs an X display (QT_QPA_PLATFORM=xcb)";
  delegate->showMainWindow();
  auto* window = qobject_cast<app::MainWindow*>(delegate->mainWindow());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  window->findChild<QPushButton*>("logInButton")->click();
  QPointer<app::LoginSheet> sheet = window->loginSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }));
  ASSERT_GT(stackingIndex(stackingBottomToTop(), *sheet), stackingIndex(stackingBottomToTop(), *window));

  sheet->findChild<QPushButton*>("launchBrowserButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return !world.browser->pages().empty(); }));
  GetParam().bringMainWindowBack(*this);
  ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->findChild<QPushButton*>(GetParam().stepButton) != nullptr; }));

  const auto order = stackingBottomToTop();
  const long sheetAt = stackingIndex(order, *sheet);
  const long windowAt = stackingIndex(order, *window);
  ASSERT_NE(windowAt, -1) << "the main window is not on the display";
  EXPECT_GT(sheetAt, windowAt) << "the main window covers its sign-in sheet";
  EXPECT_TRUE(pumpUntil([&] { return focusedWindow() == static_cast<xcb_window_t>(sheet->winId()); }))
      << "the sheet does not have the keyboard focus";
  EXPECT_TRUE(sheet->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Stacking, SheetStackingTest,
    ::testing::Values(
        // The desktop could not open a browser: the sign-in ends and the window comes back.
        StackingCase{"theBrowserCouldNotBeOpened",
                     [](SheetStackingTest& test) {
                       test.world.browser->reportExit(0, {3, "xdg-open: no method available"});
                       ASSERT_TRUE(pumpUntil([&] { return test.mainWindowShownBySheet == 1; }));
                     },
                     "launchBrowserButton"},
        // The browser came back with the callback, which the desktop handed to the app.
        StackingCase{"theCallbackArrived",
                     [](SheetStackingTest& test) {
                       const auto page = test.world.browser->pages().back();
                       test.world.browser->setDeliver([&test](const std::string& callback) {
                         test.world.mainActor.post([&test, callback] { test.delegate->openUrls({callback}); });
                       });
                       test.world.browser->open(page, {});
                       ASSERT_TRUE(pumpUntil([&] { return test.mainWindowShownBySheet == 1; }));
                     },
                     "chooseLocationButton"},
        // "Settings" in the tray while the sheet waits.
        StackingCase{"settingsFromTheTray", [](SheetStackingTest& test) { test.delegate->showMainWindow(); },
                     "launchBrowserButton"}),
    [](const ::testing::TestParamInfo<StackingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessary::test
