# cmake -DSOURCE=<the src folder> -P check_layers.cmake
#
# The layers of the program, as CONTRIBUTING.md states them: each library
# includes its own headers and the public headers of the libraries below it,
# nothing else.  A header that is not named after its library (a library's
# own internals) is included only inside that library.
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED SOURCE)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE=...")
endif()

set(below_io "")
set(below_tlk io)
set(below_text io tlk)
set(below_encode io tlk)
set(below_app io tlk text encode)

set(faults "")
foreach(library io tlk text encode app)
  file(GLOB files RELATIVE ${SOURCE} ${SOURCE}/${library}/*.h ${SOURCE}/${library}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE}/${file} includes REGEX "^#include \"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX REPLACE "/.*" "" from "${header}")
      if(from STREQUAL library)
        continue()
      endif()
      list(FIND below_${library} ${from} allowed)
      if(allowed EQUAL -1)
        list(APPEND faults "${file} includes ${header}: ${library} may include only ${below_${library}}")
      elseif(NOT header STREQUAL "${from}/${from}.h")
        list(APPEND faults "${file} includes ${header}, an internal header of ${from}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes across the layers:\n${text}")
endif()
