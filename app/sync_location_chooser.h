#pragma once

#include <QFileDialog>
#include <filesystem>

namespace tessary::app {

// The folder chooser of the sign-in, opening in the home folder: picks the location the sync folder
// "Tessary" is made in. It refuses, and stays open, when the location already holds an item named
// "Tessary" (a file or a folder), so that a sign-in never adopts or replaces what is there.
class SyncLocationChooser final : public QFileDialog {
  Q_OBJECT

 public:
  static constexpr const char* kMessage = "A Tessary folder will be created here to sync your files";
  static constexpr const char* kTessaryFolderAlreadyExists = "A Tessary folder already exists at this location";

  explicit SyncLocationChooser(QWidget* parent = nullptr);

  // Whether `location` already holds an item named "Tessary" (a dangling link counts too).
  static bool holdsTessaryItem(const std::filesystem::path& location);

  // The chosen location; empty until the choice was accepted.
  std::filesystem::path chosenLocation() const { return chosen_; }

 public slots:
  // Takes the selected folder unless it holds "Tessary"; then tells why and stays open.
  void accept() override;

 private:
  std::filesystem::path chosen_;
};

}  // namespace tessary::app
