# Helpers shared by every folder: warnings, sanitizers, plugins and tests.

set(ORVA_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
# Where an installed tree keeps the plugins and the Win32 layer, below the prefix.
set(ORVA_INSTALL_PLUGIN_DIR lib/orva-plugins)
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ORVA_WIN32_X86 ON)
endif()

if(ORVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings as errors for the project's own targets. GCC 12 reports false
# overlaps in std::string copies at -O3 (-Wrestrict); that one is off.
function(orva_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror -Wshadow -Wno-missing-field-initializers
                                           $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# Windows executables and DLLs carry their runtime: they import system DLLs only.
function(orva_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
  endif()
endfunction()

add_custom_target(orva_all_plugins)

# orva_add_plugin(NAME [PREFIXED] SOURCES ... [LIBS ...] EXPORTS ...)
# A plugin library named NAME.so / NAME.dll in ${ORVA_PLUGIN_DIR}, exporting
# exactly EXPORTS; PREFIXED gives the entry points the "Orva" prefix.
function(orva_add_plugin name)
  cmake_parse_arguments(P "PREFIXED" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  if(WIN32)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/dll_main.cpp)
  endif()
  if(P_PREFIXED)
    target_compile_definitions(${name} PRIVATE ORVA_PREFIXED_NAMES=1)
  else()
    target_compile_definitions(${name} PRIVATE ORVA_PREFIXED_NAMES=0)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ORVA_PLUGIN_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${ORVA_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    ORVA_EXPORTS "${P_EXPORTS}")
  # The format readers (plugins/CMakeLists.txt): their code, not their include folders.
  target_link_libraries(${name} PRIVATE orva_common $<LINK_ONLY:orva_readers> ${P_LIBS})
  orva_strict(${name})
  orva_static_runtime(${name})
  if(ORVA_WIN32_X86)
    # stdcall entry points exported without their @N decoration
    target_link_options(${name} PRIVATE -Wl,--kill-at)
  endif()
  if(NOT WIN32)
    # libwinapi.so lies beside the plugins, in the build tree and once installed
    set_target_properties(${name} PROPERTIES BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN")
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${ORVA_INSTALL_PLUGIN_DIR} RUNTIME DESTINATION ${ORVA_INSTALL_PLUGIN_DIR})
  add_dependencies(orva_all_plugins ${name})
  set_property(GLOBAL APPEND PROPERTY ORVA_PLUGIN_NAMES ${name})
  if(WIN32 AND ORVA_BUILD_TESTS)
    add_test(NAME ${name}_dll_tables
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${name}> -DOBJDUMP=${CMAKE_OBJDUMP}
              "-DEXPORTS=${P_EXPORTS}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckDllTables.cmake)
  endif()
endfunction()
