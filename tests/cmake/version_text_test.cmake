# The version text of each kind of build: cmake -P tests/cmake/version_text_test.cmake.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/version_text.cmake)

# version | release | revision | given | text
set(cases
  "0.1.0|ON|ab800d6||0.1.0"
  "0.1.0|ON|||0.1.0"
  "0.1.0|OFF|ab800d6||0.1.0+ab800d6"
  "0.1.0|OFF|||0.1.0"
  "0.1.0|OFF|ab800d6|2.0.0-rc1|2.0.0-rc1"
  "0.1.0|ON|ab800d6|2.0.0-rc1|2.0.0-rc1")
set(failed 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" f "${case}")
  list(GET f 0 version)
  list(GET f 1 release)
  list(GET f 2 revision)
  list(GET f 3 given)
  list(GET f 4 want)
  vyr_version_text(got "${version}" "${release}" "${revision}" "${given}")
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${case}: got \"${got}\", want \"${want}\"")
    set(failed 1)
  endif()
endforeach()

# The package is made from the release preset: it must be the release build.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
set(release "")
foreach(i RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${i} name)
  if(name STREQUAL "release")
    string(JSON release ERROR_VARIABLE none GET "${presets}" configurePresets ${i}
      cacheVariables VYR_RELEASE)
  endif()
endforeach()
if(NOT release STREQUAL "ON")
  message(SEND_ERROR "the release preset does not set VYR_RELEASE to ON (\"${release}\")")
endif()
