# Dependencies of the Windows programs, cross-built with mingw-w64 (see mingw-w64-x86_64.cmake).
enable_language(C)

# SQLite from its official amalgamation (version and checksums in third_party/sqlite/README.md).
add_library(pelmarin_sqlite STATIC ${CMAKE_SOURCE_DIR}/third_party/sqlite/sqlite3.c)
target_include_directories(pelmarin_sqlite SYSTEM PUBLIC ${CMAKE_SOURCE_DIR}/third_party/sqlite)
# The OMIT options are those the amalgamation was generated with (see its README).
target_compile_definitions(pelmarin_sqlite PRIVATE
  SQLITE_OMIT_DEPRECATED SQLITE_OMIT_PROGRESS_CALLBACK SQLITE_OMIT_SHARED_CACHE SQLITE_OMIT_TCL_VARIABLE
  SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(pelmarin_sqlite PRIVATE -w)

# The header-only libraries come from the host's Debian packages. Only their own folders are put
# on the include path: /usr/include itself would put glibc's headers in front of mingw-w64's.
set(PELMARIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${PELMARIN_HOST_HEADERS})
foreach(folder toml++ CLI nlohmann fmt)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run ./setup.sh")
  endif()
  if(NOT EXISTS ${PELMARIN_HOST_HEADERS}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${PELMARIN_HOST_HEADERS}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(pelmarin_header_libraries INTERFACE)
target_include_directories(pelmarin_header_libraries SYSTEM INTERFACE ${PELMARIN_HOST_HEADERS})
target_compile_definitions(pelmarin_header_libraries INTERFACE FMT_HEADER_ONLY TOML_HEADER_ONLY=1)

# The Win32 side is written against the wide-character API of Windows 10 and later.
add_library(pelmarin_win32 INTERFACE)
target_compile_definitions(pelmarin_win32 INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(pelmarin_win32 INTERFACE bcrypt ole32 shell32 uuid user32 advapi32)
# Statically linked (libstdc++, libgcc, winpthreads), so that no DLL has to sit beside the programs.
target_link_options(pelmarin_win32 INTERFACE -static -static-libgcc -static-libstdc++)

find_package(Threads REQUIRED)
set(PELMARIN_DEPENDENCIES pelmarin_sqlite pelmarin_header_libraries pelmarin_win32 Threads::Threads)

# The name the Linux build's CLI11 package gives its headers.
add_library(CLI11::CLI11 ALIAS pelmarin_header_libraries)
