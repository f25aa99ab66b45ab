# cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DVERSION=<x.y.z> -DEXPECTED=<files> [-DRUN=ON]
#         -P check_install.cmake
#
# Installs the build into a fresh prefix and checks that exactly the
# expected files arrive there (relative paths, sorted), that the manual page,
# the README and the licence are the ones of the source tree, and, with RUN,
# that the installed program runs and names its version.
cmake_minimum_required(VERSION 3.22)
foreach(var BUILD_DIR PREFIX VERSION EXPECTED SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_install.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed files:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(pair "README.md=README.md" "LICENSE=LICENSE" "doc/strandel.1=strandel.1")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  foreach(file IN LISTS installed)
    get_filename_component(file_name ${file} NAME)
    if(file_name STREQUAL name)
      file(READ ${SOURCE_DIR}/${source} want)
      file(READ ${PREFIX}/${file} got)
      if(NOT got STREQUAL want)
        message(FATAL_ERROR "${PREFIX}/${file} differs from ${source}")
      endif()
    endif()
  endforeach()
endforeach()

if(RUN)
  list(FILTER installed INCLUDE REGEX "(^|/)strandel(\\.exe)?$")
  list(GET installed 0 program)
  execute_process(COMMAND ${PREFIX}/${program} --version
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "strandel ${VERSION}\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${PREFIX}/${program} --version gave status ${status}, output '${out}', errors '${err}'")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
