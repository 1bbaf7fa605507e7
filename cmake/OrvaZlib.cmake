# orva_zlib: the one zlib of the build. The system's natively; for Windows
# Debian's static archive (never the import library), so that tilesheet.dll
# and the executables import system DLLs only. The plugins, the host's
# pictures and keep, the writers, tests and fuzz targets all link this one.
add_library(orva_zlib INTERFACE)
if(WIN32)
  find_library(ORVA_ZLIB_STATIC NAMES libz.a REQUIRED NO_CACHE)
  find_path(ORVA_ZLIB_INCLUDE zlib.h REQUIRED NO_CACHE)
  target_link_libraries(orva_zlib INTERFACE ${ORVA_ZLIB_STATIC})
  target_include_directories(orva_zlib INTERFACE ${ORVA_ZLIB_INCLUDE})
else()
  find_package(ZLIB REQUIRED)
  target_link_libraries(orva_zlib INTERFACE ${ZLIB_LIBRARIES})
  target_include_directories(orva_zlib INTERFACE ${ZLIB_INCLUDE_DIRS})
endif()
