# foundation/ sits below platform/: platform implements foundation's interfaces and may use it, never
# the other way round. Fails when a file of foundation/ includes a header of platform/ or links one
# of its libraries. Run by CTest: cmake -DSOURCE_DIR=<repository> -P layering.cmake
file(GLOB_RECURSE files "${SOURCE_DIR}/foundation/*")
set(uses "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "#[ \t]*include[ \t]*[\"<]platform/|tessary_platform_")
  foreach(line IN LISTS lines)
    list(APPEND uses "${file}: ${line}")
  endforeach()
endforeach()
if(uses)
  list(JOIN uses "\n" text)
  message(FATAL_ERROR "foundation/ uses platform/:\n${text}")
endif()
