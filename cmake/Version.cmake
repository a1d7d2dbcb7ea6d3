# The version text recorded in the binary (cmake/version_text.cmake): the project's version,
# followed by the git revision in a build other than a release build.
option(VYR_RELEASE "A release build: the version text is the project's version alone" OFF)
set(VYR_VERSION "" CACHE STRING "Version text recorded in the binary (default: the project's)")
include(${CMAKE_CURRENT_LIST_DIR}/version_text.cmake)
set(_vyr_rev "")
if(VYR_VERSION STREQUAL "" AND NOT VYR_RELEASE)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      OUTPUT_VARIABLE _vyr_rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE _vyr_rc)
    if(NOT _vyr_rc EQUAL 0)
      set(_vyr_rev "")
    endif()
  endif()
endif()
vyr_version_text(VYR_VERSION_TEXT "${PROJECT_VERSION}" "${VYR_RELEASE}" "${_vyr_rev}"
  "${VYR_VERSION}")
