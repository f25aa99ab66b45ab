# Precompiled headers.
#
# A source file of this project is a few hundred lines, but the standard
# headers it includes (<functional>, <memory>, <string>, <vector> in C++20)
# are some 70,000, and GoogleTest's some 40,000 more: parsing them was most
# of the compile time of a small file.  Each build parses them once, into a
# precompiled header, and every target of the project's own code reuses it:
# the program's libraries and the fuzz and benchmark programs the standard
# one, the test programs one that holds GoogleTest too.
#
# The headers are the same to the compiler with or without it (the program
# built either way is the same byte for byte); only what a source file
# includes before its own lines changes, so a missing #include of a standard
# header can go unnoticed here: a build with -DSTRANDEL_PCH=OFF finds it.
#
# The targets are found by walking the project's folders, not named, so a new
# library or program gets the header without a change here; targets from
# other projects' sources (GoogleTest's, the XML parser's) are left as they
# come.
option(STRANDEL_PCH "Precompile the standard headers (and GoogleTest's for the tests)" ON)

# GCC before 13 does not keep a header's "#pragma GCC diagnostic" in its
# precompiled form.  libstdc++'s char_traits.h switches off three warnings
# about copies for its own code (GCC's flow analysis reports overflows there
# that cannot happen); from a precompiled header they come back, in code of
# the standard library inlined into this project's.  Such a build switches
# them off as the headers meant to; a build with -DSTRANDEL_PCH=OFF, or a
# newer GCC, reports them where the code is the project's own.
set(strandel_pch_warnings "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(strandel_pch_warnings -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

# The standard headers the project's sources include most.
set(STRANDEL_STANDARD_HEADERS
  <algorithm> <array> <cstddef> <cstdint> <cstdio> <cstring> <functional> <memory> <new> <optional>
  <string> <string_view> <type_traits> <unordered_map> <utility> <vector>)

# strandel_add_precompiled_headers(<target> <header>...): an object library
# <target> that only builds a precompiled header of <header>..., with the
# project's warnings, for others to reuse (strandel_reuse_precompiled_headers).
function(strandel_add_precompiled_headers target)
  if(NOT STRANDEL_PCH)
    return()
  endif()
  # A library needs a source file; this one is empty (written only when
  # missing, so a new configure rebuilds nothing).
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header is this library's only product.\n")
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE strandel_warnings)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  target_compile_options(${target} PRIVATE ${strandel_pch_warnings})
endfunction()

# strandel_reuse_precompiled_headers(<folder> <pch target>): every target
# made in <folder> and the folders below it that are this project's own code
# (those that link strandel_warnings), and that has no precompiled header of
# its own yet, compiles with <pch target>'s header.
function(strandel_reuse_precompiled_headers folder pch_target)
  if(NOT STRANDEL_PCH)
    return()
  endif()
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND "strandel_warnings" IN_LIST links
       AND NOT reused AND NOT own)
      target_precompile_headers(${target} REUSE_FROM ${pch_target})
      target_compile_options(${target} PRIVATE ${strandel_pch_warnings})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subfolder}" NORMALIZE inside)
    if(inside)
      strandel_reuse_precompiled_headers(${subfolder} ${pch_target})
    endif()
  endforeach()
endfunction()
