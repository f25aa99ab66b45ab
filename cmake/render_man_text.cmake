# cmake -DGROFF=<groff> -DINPUT=<page.1> -DOUTPUT=<page.txt> [-DLINE_END=CRLF] -P render_man_text.cmake
#
# Renders a manual page as plain UTF-8 text, 80 columns wide, for readers
# without man: no terminal escapes, no overstriking for bold or underline.
# With LINE_END=CRLF the lines end in CR LF, as Windows editors expect.
cmake_minimum_required(VERSION 3.22)
foreach(var GROFF INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "render_man_text.cmake needs -D${var}=...")
  endif()
endforeach()
execute_process(
  COMMAND ${GROFF} -man -Tutf8 -rLL=78n -P-c -P-b -P-o -P-u ${INPUT}
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff failed on ${INPUT} (${status}): ${errors}")
endif()
if(LINE_END STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
