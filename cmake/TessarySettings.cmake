# Values a deployment varies are compiled in. Each is a cache variable whose default is the
# production value; the `dev` preset overrides them to point at the local service stand-in.
set(TESSARY_BUNDLE_ID "com.lumarin.sync" CACHE STRING
    "Bundle identifier: the sign-in callback scheme, the Secret Service attribute, the config folder")
# The crash-report project's DSN belongs to the deployment; this placeholder under a reserved example
# domain is replaced at configure time by a real deployment.
set(TESSARY_CRASH_REPORT_DSN "https://0123456789abcdef0123456789abcdef@crash-report.example.com/1" CACHE STRING
    "DSN of the crash-report service project")

# The built-in configuration (EnvironmentBasedConfig). Values that belong to a real deployment ship
# as placeholders under the reserved example.com domain and are set at configure time.
set(TESSARY_API_BASE_URL "https://api.example.com" CACHE STRING
    "Origin of the service's REST API: scheme and host, no path, no trailing slash")
set(TESSARY_API_VERSION "v0.1" CACHE STRING "Version segment of the REST API's addresses")
set(TESSARY_AUTH0_CLIENT_ID "ExampleClientId00000000000000000" CACHE STRING
    "The app's client id at the identity provider: 32 letters and digits")
set(TESSARY_AUTH0_DOMAIN "login.example.com" CACHE STRING
    "Host name of the identity provider's tenant, without scheme or path")
set(TESSARY_AUTH0_USER_ID_CLAIM "https://example.com/claims/int_user_id" CACHE STRING
    "Name of the access token's claim that carries the service's user id")
set(TESSARY_SENTRY_ENV_NAME "production" CACHE STRING "Environment name sent with crash reports")
set(TESSARY_MIXPANEL_TOKEN "0123456789abcdef0123456789abcdef" CACHE STRING
    "Project token of the analytics service: 32 lowercase hexadecimal digits")
set(TESSARY_ANALYTICS_INGESTION_URL "https://analytics.example.com" CACHE STRING
    "Origin of the analytics service's ingestion API (/track, /engage): scheme and host, no path")
set(TESSARY_PLAN_SELECTION_URL "https://app.example.com/app/settings/billing" CACHE STRING
    "The web app's billing page")

# Each value is checked here, so that a wrong form fails the configure step and not the app at
# its first use. Plain http is accepted only for loopback hosts.
set(_tessary_loopback_origin "http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?")
function(_tessary_require variable pattern description)
  if(NOT "${${variable}}" MATCHES "^(${pattern})$")
    message(FATAL_ERROR "${variable} must be ${description}; it is \"${${variable}}\"")
  endif()
endfunction()
function(_tessary_require_length variable length)
  string(LENGTH "${${variable}}" actual)
  if(NOT actual EQUAL length)
    message(FATAL_ERROR "${variable} must be ${length} characters long; it is \"${${variable}}\"")
  endif()
endfunction()
_tessary_require(TESSARY_API_BASE_URL "https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin}"
                 "https:// and a host with no path (http:// only for a loopback host)")
_tessary_require(TESSARY_API_VERSION "[A-Za-z0-9._-]+" "one path segment")
_tessary_require(TESSARY_AUTH0_CLIENT_ID "[A-Za-z0-9]+" "letters and digits")
_tessary_require_length(TESSARY_AUTH0_CLIENT_ID 32)
_tessary_require(TESSARY_AUTH0_DOMAIN "[A-Za-z0-9.-]+(:[0-9]+)?" "a host name without scheme or path")
_tessary_require(TESSARY_AUTH0_USER_ID_CLAIM "https://[A-Za-z0-9.-]+/claims/int_user_id"
                 "an https URL whose path is /claims/int_user_id")
_tessary_require(TESSARY_SENTRY_ENV_NAME "[A-Za-z0-9._-]+" "a plain name")
_tessary_require(TESSARY_MIXPANEL_TOKEN "[0-9a-f]+" "lowercase hexadecimal digits")
_tessary_require_length(TESSARY_MIXPANEL_TOKEN 32)
_tessary_require(TESSARY_ANALYTICS_INGESTION_URL
                 "https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin}"
                 "https:// and a host with no path (http:// only for a loopback host)")
_tessary_require(TESSARY_PLAN_SELECTION_URL
                 "(https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin})/app/settings/billing"
                 "an https URL whose path is /app/settings/billing (http:// only for a loopback host)")

# The app's links to the maker's sites and the support address.
set(TESSARY_WEBSITE_URL "https://example.com" CACHE STRING
    "The maker's web site; the app's download page is <this>/macos-app-download")
set(TESSARY_WEB_APP_URL "https://app.example.com" CACHE STRING "The web app, linked from the welcome window")
set(TESSARY_HELP_CENTER_URL "https://help.example.com" CACHE STRING
    "The help centre; the welcome window links its articles /getting-started and /tessary-sync")
set(TESSARY_SUPPORT_EMAIL "support@example.com" CACHE STRING "Where the menu's support mail goes")
_tessary_require(TESSARY_WEBSITE_URL "https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin}"
                 "https:// and a host with no path (http:// only for a loopback host)")
_tessary_require(TESSARY_WEB_APP_URL "https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin}"
                 "https:// and a host with no path (http:// only for a loopback host)")
_tessary_require(TESSARY_HELP_CENTER_URL "https://[A-Za-z0-9.-]+(:[0-9]+)?|${_tessary_loopback_origin}"
                 "https:// and a host with no path (http:// only for a loopback host)")
_tessary_require(TESSARY_SUPPORT_EMAIL "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+" "a mail address")
