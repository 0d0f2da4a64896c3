#include "tests/platform/secret_store/keyring_items.h"

#include <libsecret/secret.h>

#include <memory>
#include <stdexcept>

namespace tessary::platform::secret_store::test {
namespace {

const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void throwIfFailed(GError* error, const char* what) {
  if (!error) return;
  const std::string message = std::string(what) + ": " + error->message;
  g_error_free(error);
  throw std::runtime_error(message);
}

std::string objectPath(gpointer proxy) {
  return g_dbus_proxy_get_object_path(G_DBUS_PROXY(proxy));
}

std::string defaultCollectionPath() {
  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                       nullptr, &error);
  throwIfFailed(error, "default collection");
  if (!collection) return {};
  std::string path = objectPath(collection);
  g_object_unref(collection);
  return path;
}

}  // namespace

std::vector<KeyringItem> keyringItemsOf(const std::string& service) {
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> query(
      g_hash_table_new(g_str_hash, g_str_equal), &g_hash_table_unref);
  g_hash_table_insert(query.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  GError* error = nullptr;
  GList* found = secret_service_search_sync(
      nullptr, nullptr, query.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  throwIfFailed(error, "search");

  const std::string collectionPrefix = defaultCollectionPath() + "/";
  std::vector<KeyringItem> items;
  for (GList* entry = found; entry != nullptr; entry = entry->next) {
    auto* item = static_cast<SecretItem*>(entry->data);
    KeyringItem seen;
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iter;
    gpointer name;
    gpointer value;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &name, &value))
      seen.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
    g_hash_table_unref(attributes);
    gchar* label = secret_item_get_label(item);
    seen.label = label ? label : "";
    g_free(label);
    if (SecretValue* secret = secret_item_get_secret(item)) {
      if (const gchar* text = secret_value_get_text(secret)) seen.secret = text;
      secret_value_unref(secret);
    }
    seen.inDefaultCollection = objectPath(item).rfind(collectionPrefix, 0) == 0;
    items.push_back(std::move(seen));
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

void putRawSecret(const std::string& service, const std::string& secret) {
  GError* error = nullptr;
  secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "raw test item", secret.c_str(),
                             nullptr, &error, "service", service.c_str(), "key", "credentials",
                             nullptr);
  throwIfFailed(error, "store");
}

}  // namespace tessary::platform::secret_store::test
