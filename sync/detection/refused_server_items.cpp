#include "sync/detection/refused_server_items.h"

namespace tessary {

void RefusedServerItems::addAssets(const std::vector<Api::RefusedItem>& items) {
  for (const auto& item : items) assets_.insert(item.id);
}

void RefusedServerItems::addProjects(const std::vector<Api::RefusedItem>& items) {
  for (const auto& item : items) projects_.insert(item.id);
}

}  // namespace tessary
