# The test programs of the Windows cross-build, run under Wine (or on
# Windows): GoogleTest built from Debian's googletest source package, which
# has no mingw build, and the test files that stay Linux-only, each with
# the reason.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(kavsite_test_folders base htmldom kav site urlcheck)
# Under Wine the Linux file system is drive Z:, and the paths compiled into
# the tests are Linux paths.
if(CMAKE_CROSSCOMPILING)
  set(kavsite_test_path_prefix "Z:")
else()
  set(kavsite_test_path_prefix "")
endif()

set(dir ${CMAKE_CURRENT_SOURCE_DIR})
set(KAVSITE_LINUX_ONLY_TESTS
  # The kernel's submission ring, fork, rlimits and POSIX permissions;
  # base/os_files_test.cpp tests the file operations on both systems.
  ${dir}/base/os_test.cpp
  # inotify's events, signals sent with kill, a forked child holding a lock.
  ${dir}/base/os_watch_test.cpp
  # Spool files under a lowered file-size limit (setrlimit) and fork.
  ${dir}/base/spool_test.cpp
  # Deep documents parsed in a forked child with a lowered stack limit.
  ${dir}/htmldom/html_dom_test.cpp
  ${dir}/htmldom/html_pathological_test.cpp
  ${dir}/kav/kav_pathological_test.cpp
  ${dir}/site/page_pathological_test.cpp
  # Children started with fork (support/child.h, exit_test.cpp); the local
  # test server runs under Wine too (local_server_win32.h).
  ${dir}/urlcheck/consent_test.cpp
  ${dir}/urlcheck/exit_test.cpp
  # Run the program with fork and exec (support/program.h) or check pages
  # with Python's HTML5 parser; the example site under Wine is compared with
  # the Linux build's pages by scripts/test_windows.sh instead.
  ${dir}/site/example_site_test.cpp
  ${dir}/site/guide_pages_test.cpp
  ${dir}/site/index_page_e2e_test.cpp
  ${dir}/site/shared_resources_e2e_test.cpp
  ${dir}/site/theme_e2e_test.cpp
  ${dir}/site/theme_files_test.cpp
  # File times set with POSIX calls.
  ${dir}/site/dates_jpeg_test.cpp
  # An unlinked working folder (unistd.h): Windows cannot remove a folder in use.
  ${dir}/kav/kav_document_test.cpp)
