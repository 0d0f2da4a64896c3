// The desktop's mail opening over an opener: what it reports when no mail program took the address.
#include "app/desktop_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary::test {
namespace {

using platform::url_opener::OpenerExit;

// Takes an address or refuses it; a taken one's program ends as told, at once.
class ScriptedOpener final : public platform::url_opener::UrlOpener {
 public:
  bool open(const std::string& url, ExitHandler onExit) override {
    opened.push_back(url);
    if (!exit) return false;
    onExit(*exit);
    return true;
  }

  std::optional<OpenerExit> exit;
  std::vector<std::string> opened;
};

TEST(QtDesktopServicesTest, aMailNoProgramTookReportsTheOpenersError) {
  const std::string mail = "mailto:support@example.com?subject=Tessary%20macOS%20support%20request";
  const struct {
    const char* name;
    std::optional<OpenerExit> exit;
    std::vector<std::string> failures;
  } cases[] = {
      {"opened", OpenerExit{0, ""}, {}},
      {"not started", std::nullopt, {"the mail opener could not be started"}},
      {"no mail program", OpenerExit{3, "xdg-open: no method available for opening 'mailto:support@example.com?…'"},
       {"the mail opener ended with status 3: xdg-open: no method available for opening "
        "'mailto:support@example.com?…'"}},
      {"failed without words", OpenerExit{4, ""}, {"the mail opener ended with status 4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedOpener opener;
    opener.exit = c.exit;
    app::QtDesktopServices desktop(opener);
    std::vector<std::string> failures;

    desktop.openMail(mail, [&](const std::string& error) { failures.push_back(error); });

    EXPECT_EQ(opener.opened, std::vector<std::string>{mail});
    EXPECT_EQ(failures, c.failures);
  }
}

}  // namespace
}  // namespace tessary::test
