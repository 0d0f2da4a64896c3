#pragma once

#include "foundation/url.h"

namespace tessary::platform::http {

// Whether a redirect from `from` to `to` may be followed: to https anywhere, or to the same scheme
// and host. So https never leads to plain http, and plain http never to another host.
bool mayFollowRedirect(const Url& from, const Url& to);

// Same scheme, host and port: only there does a request's Authorization header go.
bool sameOrigin(const Url& first, const Url& second);

}  // namespace tessary::platform::http
