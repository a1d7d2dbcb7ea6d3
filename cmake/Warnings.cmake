# Warnings are errors where we choose it (the presets and CI, with the compiler we test on); a
# plain build with another compiler or other flags still builds when that compiler warns.
option(VYR_WERROR "Treat compiler warnings as errors" OFF)

function(vyr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${VYR_WERROR}>:-Werror>)
endfunction()

# vyr_library(NAME SOURCES... DEPS ...): one layer's library, defined in src/<layer>/. Other
# layers see its headers in include/vyr/<layer>/ only. Its own units also include the private
# headers of src/<layer>/ as "<layer>/...": the library's private include directory holds a
# link to that folder alone, so no layer reaches into another's sources.
function(vyr_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" layer "${rel}")
  set(private ${PROJECT_BINARY_DIR}/private/${layer})
  if(NOT EXISTS ${private}/${layer})
    file(MAKE_DIRECTORY ${private})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${layer} ${private}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include PRIVATE ${private})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vyr_warnings(${name})
  vyr_unity(${name} LIBRARY)
  set_property(GLOBAL APPEND PROPERTY VYR_LAYER_LIBRARIES ${name})
endfunction()

# Test code is compiled without optimisation in every build: it gains nothing from it, and -O1
# takes half as long again (-O2 more). The layers it tests keep the build's level. The checked
# string functions need optimisation (glibc warns without it), so the test code goes without.
function(vyr_test_optimisation target)
  target_compile_options(${target} PRIVATE -O0 -U_FORTIFY_SOURCE)
endfunction()

# The heavy headers that every test unit includes (GoogleTest, nlohmann-json, fmt and the
# standard library's), parsed once into a precompiled header that all the test binaries share:
# parsing them is a fifth of a test batch's compile. On where the sources compile in batches
# (clean builds, cmake/Unity.cmake); a build of every file on its own keeps checking each file's
# own includes. The units must be compiled with the header's flags (GCC refuses it otherwise):
# the test binaries' are the same, GoogleTest's definition included.
function(vyr_test_pch target)
  if(NOT VYR_PCH)
    return()
  endif()
  if(NOT TARGET vyr_test_pch)
    # Written once: a new time stamp at every configure would recompile the header each build.
    if(NOT EXISTS ${PROJECT_BINARY_DIR}/vyr_test_pch.cc)
      file(WRITE ${PROJECT_BINARY_DIR}/vyr_test_pch.cc "")
    endif()
    add_library(vyr_test_pch OBJECT ${PROJECT_BINARY_DIR}/vyr_test_pch.cc)
    target_link_libraries(vyr_test_pch PRIVATE GTest::gmock GTest::gtest)
    vyr_warnings(vyr_test_pch)
    vyr_test_optimisation(vyr_test_pch)
    target_precompile_headers(vyr_test_pch PRIVATE
      <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
      <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory> <optional>
      <sstream> <string> <string_view> <thread> <utility> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM vyr_test_pch)
endfunction()

# The layers' libraries that target links, directly or through others, in out_var.
function(vyr_linked_layers target out_var)
  get_property(layers GLOBAL PROPERTY VYR_LAYER_LIBRARIES)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(deps ${t} LINK_LIBRARIES)
    if(NOT deps)
      continue()
    endif()
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(TARGET ${dep} AND NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        list(APPEND todo ${dep})
      endif()
    endforeach()
  endwhile()
  set(found)
  foreach(t IN LISTS seen)
    if(t IN_LIST layers)
      list(APPEND found ${t})
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# A template that both the test code and a layer use (the JSON library's, the standard
# library's) is compiled into both, and the linker keeps the first copy it reads: the test
# code's, unoptimised, ahead of the libraries. A test that drives a layer over a large input
# then ran that layer's inner loops at -O0, at a third of their speed. The layers' archives are
# read whole before the test code, so that their optimised copies are the ones kept; the
# sections that nothing reaches are dropped as before (--gc-sections).
function(vyr_test_layers_first target)
  vyr_linked_layers(${target} layers)
  if(NOT layers)
    return()
  endif()
  set(files)
  foreach(layer IN LISTS layers)
    list(APPEND files "$<TARGET_FILE:${layer}>")
  endforeach()
  list(JOIN files "," files)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive,${files},--no-whole-archive")
endfunction()

# vyr_test(NAME SOURCES... DEPS ... [ONE_PROCESS [COST seconds]]): one GoogleTest binary
# registered with CTest under the label unit, each of its tests a CTest test of its own; with
# ONE_PROCESS the whole binary is one CTest test, so that its tests share one fake API
# (support/fake_api.h), or because a process and a CTest entry for each test cost more than the
# tests themselves. COST (about how long it runs) starts a long one first in a parallel run,
# until ctest has timed it itself (Testing/Temporary/CTestCostData.txt).
function(vyr_test name)
  cmake_parse_arguments(ARG "ONE_PROCESS" "COST" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Tests may include the private headers of the layers they test.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)  # "support/*.h"
  vyr_warnings(${name})
  vyr_unity(${name})
  vyr_test_optimisation(${name})
  vyr_test_pch(${name})
  vyr_test_layers_first(${name})
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TZ=UTC" LABELS unit TIMEOUT 300)
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TZ=UTC" LABELS unit)
  endif()
endfunction()
