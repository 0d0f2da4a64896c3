#include "api/refused_item.h"

#include "foundation/log.h"
#include "foundation/log_value_cut.h"

namespace tessary::Api {

namespace {
constexpr std::size_t kNameStartBytes = 64;
}  // namespace

RefusedItem RefusedItem::of(std::string_view id, std::string_view name) {
  return {std::string(id), std::string(utf8Start(name, kNameStartBytes))};
}

void logRefused(const RefusedItem& item) {
  Log::api().warning("The server sent a name longer than a file system allows, its item is left out",
                     LogContext{{"id", item.id}, {"name starts with", item.nameStart}});
}

}  // namespace tessary::Api
