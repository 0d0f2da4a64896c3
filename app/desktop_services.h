#pragma once

#include <filesystem>
#include <string>

namespace tessary::app {

// What the app asks of the desktop: open a web page or a mail in the user's programs, show a
// folder in the file manager.
class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // False when no program took the address.
  virtual bool openUrl(const std::string& url) = 0;
  virtual bool openFolder(const std::filesystem::path& folder) = 0;
};

// Through QDesktopServices (xdg-open and the desktop portal).
class QtDesktopServices final : public DesktopServices {
 public:
  bool openUrl(const std::string& url) override;
  bool openFolder(const std::filesystem::path& folder) override;
};

}  // namespace tessary::app
