# cmake -DSOURCE=<the src folder> -P check_layers.cmake
#
# The layers of the program, as doc/architecture.md draws them: each library
# includes its own headers and the public headers of the libraries below it,
# nothing else.  A header that is not named after its library (a library's
# own internals) is included only inside that library.
#
#   base                      below everything; no files, no console
#   tlk                       base
#   text, encode              base, tlk
#   exchange                  base
#   reference                 base, tlk, encode (tests, fuzz and bench only)
#   exchange                  base
#   compare                   base, tlk, exchange
#   io                        base; used by app alone
#   app                       all of them
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED SOURCE)
  message(FATAL_ERROR "check_layers.cmake needs -DSOURCE=...")
endif()

set(below_base "")
set(below_io base)
set(below_tlk base)
set(below_text base tlk)
set(below_encode base tlk)
set(below_exchange base)
set(below_reference base tlk encode)
set(below_compare base tlk exchange)
set(below_app base io tlk text encode exchange compare)

set(libraries base io tlk text encode exchange compare reference app)
set(faults "")
# A folder that is none of the libraries would escape every rule.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${SOURCE}/${folder})
    list(FIND libraries ${folder} known)
    if(known EQUAL -1)
      list(APPEND faults "${folder}/ is no library of the layers: add it to check_layers.cmake")
    endif()
  endif()
endforeach()
foreach(library ${libraries})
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
        if(below_${library})
          list(JOIN below_${library} ", " may)
        else()
          set(may "nothing")
        endif()
        list(APPEND faults "${file} includes ${header}: ${library} may include only ${may}")
      elseif(NOT header STREQUAL "${from}/${from}.h")
        list(APPEND faults "${file} includes ${header}, an internal header of ${from}")
      endif()
    endforeach()
  endforeach()
endforeach()

# One line per fault, as it is (a fatal error's text would be wrapped).
if(faults)
  list(JOIN faults "\n" text)
  message("${text}")
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} faults of the layers (above)")
endif()
