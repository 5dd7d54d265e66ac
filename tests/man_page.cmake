# The man page must format without a warning from man and groff.
#
#   cmake -DMAN=path/man -DPAGE=path/spectrum.1 -P man_page.cmake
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
