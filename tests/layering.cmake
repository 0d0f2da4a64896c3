# Which folder may use which. Fails, naming each offending line, when:
#  - a file of foundation/ includes a header of platform/ or links one of its libraries: foundation/
#    sits below platform/, which implements foundation's interfaces and may use it;
#  - a file of sync/detection/ includes sync/pass/, or one of sync/pass/ includes sync/detection/:
#    detection and the passes meet only in what sync/ itself shares;
#  - a file of sync/changes/ includes sync/detection/ or sync/pass/: detection decides which change
#    to make and the pass runs it, a change knows neither.
# Run by CTest: cmake -DSOURCE_DIR=<repository> -P layering.cmake
set(uses "")

# Appends to `uses` every line of a file below `folder` that matches `pattern`, with what it breaks.
function(forbid folder pattern rule)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      list(APPEND uses "${rule}: ${file}: ${line}")
    endforeach()
  endforeach()
  set(uses "${uses}" PARENT_SCOPE)
endfunction()

set(include "#[ \t]*include[ \t]*[\"<]")
forbid(foundation "${include}platform/|tessary_platform_" "foundation/ uses platform/")
forbid(sync/detection "${include}sync/pass/" "sync/detection/ uses sync/pass/")
forbid(sync/pass "${include}sync/detection/" "sync/pass/ uses sync/detection/")
forbid(sync/changes "${include}sync/(detection|pass)/" "sync/changes/ uses detection or the pass")

if(uses)
  list(JOIN uses "\n" text)
  message(FATAL_ERROR "Layering broken:\n${text}")
endif()
