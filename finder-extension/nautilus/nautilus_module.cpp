// The module Nautilus loads from its extension folder: one info provider that hosts the badges.

#include <memory>
#include <vector>

#include "finder-extension/nautilus/nautilus_extension_api.h"

#include "finder-extension/nautilus/nautilus_badge_host.h"
#include "foundation/app_group_defaults.h"
#include "foundation/log_output.h"
#include "platform/log/system_log_backend.h"

namespace {

// Nautilus keeps one provider object per type for the life of the process; the host lives as long.
tessary::finder::NautilusBadgeHost* badgeHost = nullptr;

std::vector<std::filesystem::path> dataFolders() {
  // As the icon theme searches them: the user's data folder first, then the system's.
  std::vector<std::filesystem::path> folders{g_get_user_data_dir()};
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder) folders.emplace_back(*folder);
  return folders;
}

}  // namespace

extern "C" {

struct TessaryBadgeProvider {
  GObject parent;
};
struct TessaryBadgeProviderClass {
  GObjectClass parent;
};

static NautilusOperationResult tessary_badge_provider_update_file_info(NautilusInfoProvider* /*provider*/,
                                                                      NautilusFileInfo* file,
                                                                      GClosure* /*updateComplete*/,
                                                                      NautilusOperationHandle** /*handle*/) {
  if (badgeHost) badgeHost->updateFileInfo(file);
  return NAUTILUS_OPERATION_COMPLETE;
}

static void tessary_badge_provider_info_provider_init(NautilusInfoProviderInterface* iface) {
  iface->update_file_info = tessary_badge_provider_update_file_info;
}

static void tessary_badge_provider_init(TessaryBadgeProvider* /*self*/) {}
static void tessary_badge_provider_class_init(TessaryBadgeProviderClass* /*klass*/) {}
static void tessary_badge_provider_class_finalize(TessaryBadgeProviderClass* /*klass*/) {}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(TessaryBadgeProvider, tessary_badge_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_INFO_PROVIDER,
                                                             tessary_badge_provider_info_provider_init))

static GType providerTypes[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  tessary::LogOutput::shared().setBackend(tessary::platform::log::makeSystemLogBackend());
  tessary_badge_provider_register_type(module);
  providerTypes[0] = tessary_badge_provider_get_type();
  if (!badgeHost) badgeHost = new tessary::finder::NautilusBadgeHost(dataFolders(), tessary::appGroupDefaults());
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {
  delete badgeHost;
  badgeHost = nullptr;
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* numTypes) {
  *types = providerTypes;
  *numTypes = 1;
}

}  // extern "C"
