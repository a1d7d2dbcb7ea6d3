# The version text is the short git revision of the source tree, or "dev" outside a checkout.
set(VYR_VERSION "" CACHE STRING "Version text recorded in the binary (default: git revision)")
if(VYR_VERSION STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      OUTPUT_VARIABLE _vyr_rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE _vyr_rc)
    if(_vyr_rc EQUAL 0 AND NOT _vyr_rev STREQUAL "")
      set(VYR_VERSION_TEXT ${_vyr_rev})
    endif()
  endif()
else()
  set(VYR_VERSION_TEXT ${VYR_VERSION})
endif()
if(NOT DEFINED VYR_VERSION_TEXT)
  set(VYR_VERSION_TEXT "")
endif()
