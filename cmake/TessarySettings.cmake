# Values a deployment varies are compiled in. Each is a cache variable whose default is the
# production value; the `dev` preset overrides them to point at the local service stand-in.
set(TESSARY_BUNDLE_ID "com.lumarin.sync" CACHE STRING
    "Bundle identifier: the sign-in callback scheme, the Secret Service attribute, the config folder")
# The crash-report project's DSN belongs to the deployment; this placeholder under a reserved example
# domain is replaced at configure time by a real deployment.
set(TESSARY_CRASH_REPORT_DSN "https://0123456789abcdef0123456789abcdef@crash-report.example.com/1" CACHE STRING
    "DSN of the crash-report service project")
