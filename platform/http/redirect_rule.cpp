#include "platform/http/redirect_rule.h"

#include <strings.h>

namespace tessary::platform::http {
namespace {

bool sameHost(const Url& first, const Url& second) {
  return strcasecmp(first.host().c_str(), second.host().c_str()) == 0;
}

}  // namespace

bool mayFollowRedirect(const Url& from, const Url& to) {
  return to.scheme() == "https" || (to.scheme() == from.scheme() && sameHost(from, to));
}

bool sameOrigin(const Url& first, const Url& second) {
  return first.scheme() == second.scheme() && sameHost(first, second) && first.port() == second.port();
}

}  // namespace tessary::platform::http
