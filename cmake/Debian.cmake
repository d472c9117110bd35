# What the package says, read from debian/, its one home: the source package
# there reads it itself, and the packages CPack makes read it here.
#
# Sets, from debian/control:
#   pelmora_package       the binary package's name
#   pelmora_maintainer    Maintainer
#   pelmora_section       Section
#   pelmora_priority      Priority
#   pelmora_summary       the first line of Description
#   pelmora_description   the rest of it, as the control file has it (each
#                         line indented by a blank, " ." between paragraphs)
# and, from the newest entry of debian/changelog:
#   pelmora_epoch         its date in seconds since 1970, which dpkg
#                         takes for SOURCE_DATE_EPOCH
# Configuring stops when the newest changelog entry is not of the project's
# version (the version tag's), or when debian/copyright's licence is not
# LICENSE's.

set(debian_dir ${PROJECT_SOURCE_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${debian_dir}/control ${debian_dir}/changelog
             ${debian_dir}/copyright ${PROJECT_SOURCE_DIR}/LICENSE)

# pelmora_field(STANZA FIELD OUT): FIELD of one stanza of a control file,
# continuation lines included.
function(pelmora_field stanza field out)
  if(NOT stanza MATCHES "(^|\n)${field}:[ \t]*([^\n]*(\n[ \t][^\n]*)*)")
    message(FATAL_ERROR "debian/control has no ${field} field where expected")
  endif()
  set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

file(READ ${debian_dir}/control control)
string(FIND "${control}" "\n\nPackage:" split)
if(split LESS 0)
  message(FATAL_ERROR "debian/control has no binary package stanza")
endif()
string(SUBSTRING "${control}" 0 ${split} source_stanza)
math(EXPR split "${split} + 2")
string(SUBSTRING "${control}" ${split} -1 binary_stanza)
pelmora_field("${source_stanza}" Maintainer pelmora_maintainer)
pelmora_field("${source_stanza}" Section pelmora_section)
pelmora_field("${source_stanza}" Priority pelmora_priority)
pelmora_field("${binary_stanza}" Package pelmora_package)
pelmora_field("${binary_stanza}" Description description)
string(FIND "${description}" "\n" newline)
string(SUBSTRING "${description}" 0 ${newline} pelmora_summary)
math(EXPR newline "${newline} + 1")
string(SUBSTRING "${description}" ${newline} -1 pelmora_description)

# The newest entry: "pelmora (0.95) unstable; urgency=medium" on top, and
# its trailer " -- Name <address>  Mon, 21 Dec 2026 03:00:00 +0000".
file(READ ${debian_dir}/changelog changelog)
if(NOT changelog MATCHES "^([^ ]+) \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not start with an entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL pelmora_package OR
   NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog starts with ${CMAKE_MATCH_1} "
                      "(${CMAKE_MATCH_2}), but the version tag in src/main.cpp "
                      "says ${PROJECT_VERSION}: give ${pelmora_package} "
                      "(${PROJECT_VERSION}) an entry on top (dch -v)")
endif()
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT changelog MATCHES
   "\n -- [^\n]*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])\n")
  message(FATAL_ERROR "the newest entry of debian/changelog has no trailer "
                      "with a date as dpkg writes it")
endif()
set(day ${CMAKE_MATCH_1})
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
set(year ${CMAKE_MATCH_3})
math(EXPR seconds "(${CMAKE_MATCH_4} * 60 + ${CMAKE_MATCH_5}) * 60 + ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} -(${CMAKE_MATCH_8} * 60 + ${CMAKE_MATCH_9}) * 60")
# Days since 1970-01-01 of a date of the Gregorian calendar, counted in
# 400-year eras that start on 1 March, after the leap day.
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 9")
else()
  math(EXPR month "${month} - 3")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR pelmora_epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400 + ${seconds}")

# debian/copyright, in the machine-readable format: the notice and the
# licence of LICENSE, its text indented by one blank and each empty line a
# lone " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright ([^\n]*)" notice "${licence}")
set(holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" terms "${licence}")
string(STRIP "${terms}" terms)
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
set(expected
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${pelmora_maintainer}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")
file(READ ${debian_dir}/copyright copyright)
if(NOT copyright STREQUAL expected)
  file(WRITE ${PROJECT_BINARY_DIR}/copyright.expected "${expected}")
  message(FATAL_ERROR "debian/copyright does not say what LICENSE and "
                      "debian/control do; compare it with "
                      "${PROJECT_BINARY_DIR}/copyright.expected")
endif()
