# cmake -DGROFF=<groff> -DPAGE=<strandel.1> -DPROGRAM=<strandel> -DRENDER=<render_man_text.cmake>
#         -DSCRATCH=<dir> -P check_man_page.cmake
#
# The manual page must pass groff's checks without a single warning, must
# have an entry (a .TP heading) for every option the program's help lists,
# and must render as plain text for readers without man (the text that the
# Windows package carries).
cmake_minimum_required(VERSION 3.22)
foreach(var GROFF PAGE PROGRAM RENDER SCRATCH)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_man_page.cmake needs -D${var}=...")
  endif()
endforeach()

# groff reports problems on standard error but still exits with 0.
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (status ${status}):\n${warnings}")
endif()

# The headings of the .TP paragraphs, each followed by a blank so that every
# word in them ends in one.
file(READ ${PAGE} page)
set(rest "${page}")
set(headings " ")
while(TRUE)
  string(FIND "${rest}" "\n.TP\n" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR start "${at} + 5")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" 0 ${end} heading)
  string(APPEND headings "${heading} ")
endwhile()

execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
endif()
# Option lines of the help: two tabs, the option (or "-h, --help"), a tab.
string(REGEX MATCHALL "\n\t\t-[^\t\n]+\t" items "${help}")
set(options "")
foreach(item IN LISTS items)
  string(STRIP "${item}" item)
  string(REPLACE ", " ";" item "${item}")
  list(APPEND options ${item})
endforeach()
list(LENGTH options count)
if(count LESS 15)
  message(FATAL_ERROR "found only ${count} options in the help:\n${help}")
endif()
foreach(option IN LISTS options)
  string(REPLACE "-" "\\-" escaped "${option}")
  string(FIND "${headings}" " ${escaped} " found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the manual page has no entry for ${option} (looked for '${escaped}' in a .TP heading)")
  endif()
endforeach()

file(MAKE_DIRECTORY ${SCRATCH})
set(text_file ${SCRATCH}/strandel.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DINPUT=${PAGE} -DOUTPUT=${text_file} -DLINE_END=CRLF
                        -P ${RENDER}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rendering the page as text failed:\n${err}")
endif()
file(READ ${text_file} text)
string(ASCII 8 backspace)
string(ASCII 27 escape)
foreach(want "NAME" "SYNOPSIS" "EXIT STATUS" "--no-walk-limit")
  string(FIND "${text}" "${want}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the text rendering lacks '${want}'")
  endif()
endforeach()
foreach(unwanted "${backspace}" "${escape}")
  string(FIND "${text}" "${unwanted}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "the text rendering holds terminal control characters")
  endif()
endforeach()
# Every line break is CR LF.  file(READ) as text drops carriage returns, so
# the bytes are compared as hexadecimal pairs.
file(READ ${text_file} hex HEX)
string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
string(REGEX MATCHALL " 0a" line_feeds "${bytes}")
string(REGEX MATCHALL " 0d 0a" line_ends "${bytes}")
list(LENGTH line_feeds feeds)
list(LENGTH line_ends ends)
if(feeds EQUAL 0 OR NOT feeds EQUAL ends)
  message(FATAL_ERROR "the text rendering has ${feeds} line feeds but ${ends} CR LF line ends")
endif()
