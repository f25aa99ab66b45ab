# The XML parser behind the standard XML reader (-c -x -e) and the XLIFF
# reader, as the target strandel_xml_parser; nothing but those readers link it.
#
# The program is linked with the parser's static archive where there is one
# (Debian's libpugixml-dev ships it), so that the program and its release
# package need no shared library of the parser on the machine that runs them.
# A cross build (the Windows program) finds no build of the parser for its
# target, so there the parser's own source folder is named instead and its
# one source file is compiled in, as it comes (its warnings are not this
# project's).  The program alone can do without the parser: it is then built
# without the reader (-c -x -e says so and fails); the tests and the fuzz
# targets need it.
set(STRANDEL_PUGIXML_SOURCE_DIR "" CACHE PATH
    "Unpacked pugixml sources to compile in (holding src/pugixml.cpp); empty: use the installed library")
if(STRANDEL_PUGIXML_SOURCE_DIR)
  if(NOT EXISTS "${STRANDEL_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    message(FATAL_ERROR "STRANDEL_PUGIXML_SOURCE_DIR is ${STRANDEL_PUGIXML_SOURCE_DIR}, which holds no src/pugixml.cpp: "
                        "unpack the parser's sources there (on Debian: apt-get source pugixml) or leave it empty")
  endif()
  add_library(strandel_pugixml STATIC "${STRANDEL_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
  target_include_directories(strandel_pugixml SYSTEM PUBLIC "${STRANDEL_PUGIXML_SOURCE_DIR}/src")
  set_target_properties(strandel_pugixml PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  target_compile_options(strandel_pugixml PRIVATE -w)
  set(strandel_parser strandel_pugixml)
else()
  if(STRANDEL_TESTS OR STRANDEL_FUZZ)
    find_package(pugixml)
    if(NOT pugixml_FOUND)
      message(FATAL_ERROR "The tests and the fuzz targets need the XML parser pugixml, which was not found: "
                          "install it (Debian: apt-get install -y libpugixml-dev)")
    endif()
  else()
    find_package(pugixml QUIET)
    if(NOT pugixml_FOUND)
      message(STATUS "pugixml not found: strandel is built without the standard XML reader and the XLIFF reader, "
                     "so -c -x -e and reading XLIFF will refuse to run (Debian: apt-get install -y libpugixml-dev, "
                     "then configure again)")
    endif()
  endif()
  if(TARGET pugixml::static)
    set(strandel_parser pugixml::static)
  elseif(TARGET pugixml::pugixml)
    message(STATUS "pugixml has no static archive here: strandel needs its shared library to run")
    set(strandel_parser pugixml::pugixml)
  endif()
endif()
if(strandel_parser)
  add_library(strandel_xml_parser INTERFACE)
  target_link_libraries(strandel_xml_parser INTERFACE ${strandel_parser})
endif()
