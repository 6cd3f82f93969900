# What a Windows build (cross-built with cmake/mingw-w64.cmake) uses in place
# of the Linux libraries: the system's own libraries, xxHash compiled into
# each file that includes it, and a static runtime, so that kavsite.exe is one
# file to copy.

# xxHash as a header alone: Debian's header, copied into the build tree so
# that no other header of the Linux system is on the include path.
find_file(KAVSITE_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(XXHASH_INCLUDE_DIR ${CMAKE_BINARY_DIR}/xxhash_include)
configure_file(${KAVSITE_XXHASH_HEADER} ${XXHASH_INCLUDE_DIR}/xxhash.h COPYONLY)
set(XXHASH_LIBRARY "")
add_compile_definitions(XXH_INLINE_ALL)

# nlohmann's JSON (the URL report) is header-only too: its folder copied the
# same way.
find_path(KAVSITE_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${KAVSITE_NLOHMANN_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/nlohmann_include)
include_directories(${CMAKE_BINARY_DIR}/nlohmann_include)

# libcurl and libmicrohttpd have no Windows builds in Debian: URL checks go
# over WinHTTP and the preview server over Winsock instead.
set(CURL_INCLUDE_DIRS "")
set(MICROHTTPD_INCLUDE_DIRS "")
set(KAVSITE_LINUX_LIBRARY_SOURCES
  ${CMAKE_SOURCE_DIR}/src/urlcheck/http.cpp
  ${CMAKE_SOURCE_DIR}/src/driver/serve_mhd.cpp)

# Wide-character system calls; Windows 10 APIs.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 __USE_MINGW_ANSI_STDIO=1)
link_libraries(ws2_32 winhttp crypt32 shell32)
# Every program (kavsite.exe and the tests) links the C and C++ runtimes and
# the threads library statically: nothing to install beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

function(kavsite_windows_program target)
  # A console program whose output goes unchanged to a pipe or file.
  target_link_options(${target} PRIVATE -mconsole)
endfunction()
