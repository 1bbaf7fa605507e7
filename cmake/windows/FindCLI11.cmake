# CLI11 for the Windows builds. The library is header-only, and Debian ships its
# headers for the build machine only (/usr/include/CLI), outside the mingw-w64
# root. /usr/include itself must not reach a cross compile (its C headers are
# glibc's), so the CLI folder alone is linked into the build tree and that
# folder is what the compiler sees.
find_path(CLI11_HEADER_ROOT CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(CLI11 REQUIRED_VARS CLI11_HEADER_ROOT)
if(CLI11_FOUND AND NOT TARGET CLI11::CLI11)
  set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${cli11_include})
  if(NOT EXISTS ${cli11_include}/CLI)
    file(CREATE_LINK ${CLI11_HEADER_ROOT}/CLI ${cli11_include}/CLI SYMBOLIC)
  endif()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_include})
endif()
