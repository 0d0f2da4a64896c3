#include "finder-extension/extension_installation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "finder-extension/badge_emblems.h"
#include "tests/support/temporary_folder.h"

namespace tessary::finder {
namespace {

using testing::ElementsAre;

TEST(BadgeEmblemsTest, NamesOneEmblemPerBadgeSymbol) {
  EXPECT_THAT(badgeSymbolNames(), ElementsAre("questionmark.circle.fill", "arrow.down.circle.fill",
                                              "arrow.up.circle.fill", "checkmark.circle.fill",
                                              "exclamationmark.circle.fill"));
  EXPECT_EQ(emblemName("checkmark.circle.fill"), "tessary-checkmark-circle-fill");
  EXPECT_EQ(emblemIconFile("/usr/share", "checkmark.circle.fill"),
            "/usr/share/icons/hicolor/scalable/emblems/emblem-tessary-checkmark-circle-fill.svg");
}

TEST(BadgeEmblemsTest, EveryBadgeSymbolHasItsArtwork) {
  // The install rules install finder-extension/icons/ into the hicolor theme.
  for (const auto symbol : badgeSymbolNames()) {
    SCOPED_TRACE(symbol);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TESSARY_EMBLEM_ICON_SOURCE_DIR) /
                                                 emblemIconFile("", symbol).filename()));
  }
}

TEST(BadgeEmblemsTest, FindsAnEmblemInTheFirstDataFolderHoldingIt) {
  test::TemporaryFolder folder;
  const auto first = folder.makeFolder("first");
  const auto second = folder.makeFolder("second");
  test::writeFile(emblemIconFile(second, "checkmark.circle.fill"), "<svg/>");
  EXPECT_EQ(findEmblemIcon("checkmark.circle.fill", {first, second}), emblemIconFile(second, "checkmark.circle.fill"));
  EXPECT_EQ(findEmblemIcon("arrow.up.circle.fill", {first, second}), std::nullopt);
}

TEST(ExtensionInstallationTest, TellsWhereTheModuleAndItsEmblemsAre) {
  struct Case {
    const char* name;
    bool module;
    bool userEmblems;
    bool systemEmblems;
    bool oneEmblemMissing;
    ExtensionInstallation expected;
  };
  const Case cases[] = {
      {"nothing", false, false, false, false, ExtensionInstallation::notInstalled},
      {"emblems without module", false, true, true, false, ExtensionInstallation::notInstalled},
      {"module without emblems", true, false, false, false, ExtensionInstallation::notInstalled},
      {"module, emblems for the user", true, true, false, false, ExtensionInstallation::forThisUser},
      {"module, emblems system-wide", true, false, true, false, ExtensionInstallation::systemWide},
      {"both: the user's take precedence", true, true, true, false, ExtensionInstallation::forThisUser},
      {"an emblem missing", true, false, true, true, ExtensionInstallation::notInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryFolder folder;
    ExtensionPlaces places{folder.path() / "extensions-4" / "libtessary-nautilus.so", folder.makeFolder("home/share"),
                           {folder.makeFolder("usr/local/share"), folder.makeFolder("usr/share")}};
    if (c.module) test::writeFile(places.moduleFile, "module");
    for (const auto symbol : badgeSymbolNames()) {
      if (c.oneEmblemMissing && symbol == "arrow.up.circle.fill") continue;
      if (c.userEmblems) test::writeFile(emblemIconFile(places.userDataFolder, symbol), "<svg/>");
      // Spread over both system folders, as an icon theme may be.
      if (c.systemEmblems) test::writeFile(emblemIconFile(places.systemDataFolders[symbol.size() % 2], symbol), "<svg/>");
    }
    EXPECT_EQ(extensionInstallation(places), c.expected);
  }
}

}  // namespace
}  // namespace tessary::finder
