# A unity build: the sources of one folder are compiled together, a few at a time, so the heavy
# shared headers (the framework, nlohmann-json, fmt, the standard library, GoogleTest) are parsed
# and their templates and inline functions compiled once per batch instead of once per file. A
# folder with one source (a small resource group) joins the sources of the folder above it. A
# layer's library is batched across all its folders (one group's folder alone repeats most of
# that work; two groups together cost little more than the larger one). Names in anonymous
# namespaces and static functions must therefore be unique within a test folder, together with
# the one-file folders inside it, and within a layer. VYR_UNITY=OFF compiles every file on its
# own (to check that each one includes what it uses).
#
# The batches are the default where the environment sets CI (clean builds, which they make
# faster); elsewhere every file is compiled on its own, so that an edit recompiles that file
# alone. A build folder keeps the choice it was made with (-DVYR_UNITY=ON or OFF changes it).
set(vyr_unity_default OFF)
if("$ENV{CI}")
  set(vyr_unity_default ON)
endif()
option(VYR_UNITY "Compile the sources of a folder together, in batches" ${vyr_unity_default})
set(VYR_UNITY_BATCH 16 CACHE STRING "Most sources in one unity batch")
option(VYR_PCH "Precompile the tests' common headers (vyr_test_pch)" ${VYR_UNITY})

# vyr_unity(TARGET [LIBRARY]): batches of at most VYR_UNITY_BATCH of the target's .cc files, each
# batch from one folder (with its one-file folders); with LIBRARY, from any of its folders, in the
# order the target lists them. Generated sources and those with flags of their own stay separate
# units.
function(vyr_unity target)
  cmake_parse_arguments(ARG "LIBRARY" "" "" ${ARGN})
  if(NOT VYR_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batched)
  set(dirs)
  foreach(src IN LISTS sources)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_source_file_property(generated ${abs} GENERATED)
    get_source_file_property(defs ${abs} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${abs} COMPILE_OPTIONS)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT abs MATCHES "\\.cc$" OR generated OR defs OR opts OR skip)
      continue()
    endif()
    list(APPEND batched ${abs})
    get_filename_component(dir ${abs} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  set(folders)
  foreach(abs IN LISTS batched)
    get_filename_component(dir ${abs} DIRECTORY)
    set(count 0)
    foreach(other IN LISTS dirs)
      if(other STREQUAL dir)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    if(ARG_LIBRARY)
      set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    elseif(count EQUAL 1 AND NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      get_filename_component(dir ${dir} DIRECTORY)
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${rel}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key})
    endif()
    list(APPEND files_${key} ${abs})
  endforeach()
  foreach(key IN LISTS folders)
    list(LENGTH files_${key} n)
    if(n LESS 2)
      continue()
    endif()
    # Batches of about equal size: 19 files in two batches are 10 and 9, not 16 and 3.
    math(EXPR batches "(${n} + ${VYR_UNITY_BATCH} - 1) / ${VYR_UNITY_BATCH}")
    set(i 0)
    foreach(abs IN LISTS files_${key})
      math(EXPR batch "${i} * ${batches} / ${n}")
      set_source_files_properties(${abs} PROPERTIES UNITY_GROUP "${key}_${batch}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  # A batch includes its sources by absolute path: __FILE__ names them from the top of the tree
  # all the same (-fmacro-prefix-map, cmake/Ccache.cmake).
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
