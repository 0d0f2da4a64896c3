#include "tools/devservice/data_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tessary::devservice {

DataFolder::DataFolder(const std::optional<std::filesystem::path>& parent) {
  const std::filesystem::path base = parent.value_or(std::filesystem::temp_directory_path());
  std::filesystem::create_directories(base);
  std::string pattern = (base / "tessary-devservice-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a data folder in " + base.string() + ": " + std::strerror(errno));
  }
  path_ = pattern;
}

DataFolder::~DataFolder() { remove(); }

std::filesystem::path DataFolder::freshFile(const std::string& kind) {
  return path_ / (kind + "-" + std::to_string(++counter_));
}

void DataFolder::remove() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tessary::devservice
