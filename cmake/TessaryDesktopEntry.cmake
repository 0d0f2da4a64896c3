# Writes a desktop entry whose Exec line starts the program at an absolute path, quoted only where
# the Desktop Entry rules need it: xdg-open's generic mode takes the first word of Exec as the
# program, so a quoted path it cannot find there makes it fail ("Permission denied"), while a path
# with a blank or a reserved character must be quoted for gio and every other launcher.
#
# Used at install time (the prefix is known only then) and by scripts/run, as a script:
#   cmake -DTEMPLATE=<.desktop.in> -DOUTPUT=<file> -DPROGRAM=<absolute path> -DBUNDLE_ID=<id>
#         -P cmake/TessaryDesktopEntry.cmake

# The Exec value's first argument for `program`.
function(tessary_desktop_exec_argument program out)
  # A "%" would start a field code.
  string(REPLACE "%" "%%" argument "${program}")
  set(needs_quotes FALSE)
  foreach(reserved " " "\t" "\n" "\"" "'" "\\" ">" "<" "~" "|" "&" ";" "$" "*" "?" "#" "(" ")" "`")
    string(FIND "${argument}" "${reserved}" at)
    if(NOT at EQUAL -1)
      set(needs_quotes TRUE)
    endif()
  endforeach()
  if(needs_quotes)
    # Inside quotes these four take a backslash.
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    string(REPLACE "`" "\\`" argument "${argument}")
    string(REPLACE "$" "\\$" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  # The key file's own escapes, which are undone before the Exec rules apply.
  string(REPLACE "\\" "\\\\" argument "${argument}")
  string(REPLACE "\n" "\\n" argument "${argument}")
  string(REPLACE "\t" "\\t" argument "${argument}")
  string(REPLACE "\r" "\\r" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# Writes `output` from `template`, filling @TESSARY_DESKTOP_EXEC@ and @TESSARY_BUNDLE_ID@.
function(tessary_write_desktop_entry template output program bundle_id)
  if(NOT IS_ABSOLUTE "${program}")
    message(FATAL_ERROR "the desktop entry needs the program's absolute path, not ${program}")
  endif()
  tessary_desktop_exec_argument("${program}" TESSARY_DESKTOP_EXEC)
  set(TESSARY_BUNDLE_ID "${bundle_id}")
  configure_file("${template}" "${output}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tessary_write_desktop_entry("${TEMPLATE}" "${OUTPUT}" "${PROGRAM}" "${BUNDLE_ID}")
endif()
