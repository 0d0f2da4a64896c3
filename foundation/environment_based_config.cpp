#include "foundation/environment_based_config.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/build_settings.h"

namespace tessary {
namespace {

Url compiledInUrl(const char* text) {
  auto url = Url::parse(text);
  if (!url) {
    std::fprintf(stderr, "The compiled-in URL \"%s\" does not parse\n", text);
    std::abort();
  }
  return *url;
}

}  // namespace

const EnvironmentBasedConfig& EnvironmentBasedConfig::current() {
  static const EnvironmentBasedConfig config{
      build::kApiBaseUrl,        build::kApiVersion,     build::kAuth0ClientId,
      build::kAuth0Domain,       build::kAuth0UserIdClaim, build::kSentryEnvName,
      build::kMixpanelToken,     compiledInUrl(build::kPlanSelectionUrl),
  };
  return config;
}

}  // namespace tessary
