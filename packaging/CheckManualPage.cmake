# Checks that a manual page has the sections SECTIONS ('|' between them), in
# that order and no others, and that the text DESCRIPTION opens with comes
# before the program's --help (its "Usage:" line):
#   cmake -DPAGE=... -DSECTIONS=... -DOPENING=... -P CheckManualPage.cmake
file(STRINGS ${PAGE} lines)
set(headings)
set(opening_at -1)
set(usage_at -1)
set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^\\.SH \"?([^\"]*)\"?$")
    list(APPEND headings "${CMAKE_MATCH_1}")
  elseif(opening_at EQUAL -1 AND line STREQUAL OPENING)
    set(opening_at ${number})
  elseif(usage_at EQUAL -1 AND line MATCHES "^\\\\fB.*\\\\fR \\[OPTIONS\\]")
    set(usage_at ${number})
  endif()
endforeach()
string(REPLACE "|" ";" expected "${SECTIONS}")
if(NOT headings STREQUAL expected)
  message(FATAL_ERROR "${PAGE} has the sections '${headings}', not '${expected}'")
endif()
if(opening_at EQUAL -1 OR usage_at EQUAL -1 OR NOT opening_at LESS usage_at)
  message(FATAL_ERROR "${PAGE}: '${OPENING}' (line ${opening_at}) does not come before the "
                      "usage line of --help (line ${usage_at})")
endif()
