# Temporary folders and waiting on another process, without GoogleTest: shared by the test support
# library and the end-to-end harness, which the app's benchmark also drives.
add_library(tessary_test_basics STATIC
  ${CMAKE_CURRENT_LIST_DIR}/temporary_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait_for.cpp
)
target_include_directories(tessary_test_basics PUBLIC ${PROJECT_SOURCE_DIR})
