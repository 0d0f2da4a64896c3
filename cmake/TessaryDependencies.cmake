find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# The local store: SQLite through SQLiteCpp; names compared in Unicode normal form through utf8proc.
find_package(SQLiteCpp REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# The devservice (tools/devservice) serves over cpp-httplib and is built with or without tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(TESSARY_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
