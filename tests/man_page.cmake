# A man page must format without a warning from man and groff; with FACTS,
# the line format it quotes must be the report's, as tools/spectrum_tools/facts.py
# gives it.
#
#   cmake -DMAN=path/man -DPAGE=path/spectrum.1 [-DFACTS=path/facts.py] -P man_page.cmake
execute_process(COMMAND "${MAN}" --warnings -l "${PAGE}"
                OUTPUT_VARIABLE page
                ERROR_VARIABLE warnings
                RESULT_VARIABLE status)
if(NOT status STREQUAL "0" OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE}: status ${status}\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OUTPUT "EXIT STATUS" EXAMPLES)
  string(FIND "${page}" "\n${section}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the formatted page has no section ${section}")
  endif()
endforeach()

if(NOT FACTS)
  return()
endif()
file(STRINGS "${FACTS}" format_line REGEX "^LINE_FORMAT = \"[^\"]*\\\\n\"$")
if(NOT format_line MATCHES "^LINE_FORMAT = \"([^\"]*)\\\\n\"$")
  message(FATAL_ERROR "${FACTS} has no line LINE_FORMAT = \"...\\n\"")
endif()
set(line_format "${CMAKE_MATCH_1}")
# man may hyphenate or break a long word; the format is one word of 28.
string(REGEX REPLACE "[ \n]+" " " flowed "${page}")
string(FIND "${flowed}" "format ${line_format}." found)
if(found EQUAL -1)
  message(FATAL_ERROR "the page does not quote the line format ${line_format}:\n${page}")
endif()
