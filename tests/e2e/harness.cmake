# The end-to-end harness: the real tessary program and the tessary-devservice program in a desktop
# of their own, driven by the end-to-end tests and by the app's first-sync benchmark.

# Signs a user in as a completed sign-in does, for the app to restore at launch.
add_executable(tessary-e2e-sign-in ${CMAKE_CURRENT_LIST_DIR}/sign_in_tool.cpp)
target_link_libraries(tessary-e2e-sign-in PRIVATE tessary_accounts tessary_platform_http
  tessary_platform_secret_store PkgConfig::HTTPLIB)

add_library(tessary_e2e_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devservice_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_on_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_views.cpp
)
target_link_libraries(tessary_e2e_harness PUBLIC tessary_api tessary_store tessary_platform_crypto
  tessary_platform_http tessary_test_basics PRIVATE PkgConfig::HTTPLIB)
target_compile_definitions(tessary_e2e_harness PRIVATE
  TESSARY_APP_PROGRAM="$<TARGET_FILE:tessary>"
  TESSARY_E2E_SIGN_IN_PROGRAM="$<TARGET_FILE:tessary-e2e-sign-in>")
add_dependencies(tessary_e2e_harness tessary tessary-devservice tessary-e2e-sign-in)
