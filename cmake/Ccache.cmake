# With VYR_CCACHE on (the presets), compiles go through ccache when it is installed. Paths are
# hashed relative to the source tree, so clones and worktrees in other folders share the cache.
# On a miss ccache would run the preprocessor once more only to hash its output (every compile
# of a clean build is a miss); its depend mode takes the included files from the dependency
# list the compiler writes anyway (-MD, which the Ninja build passes) instead. A hit is found
# the same way in both modes. The tests' units and the command layer's (src/cli) include a
# precompiled header, which ccache caches only when told to be sloppy about the macros a header
# defines (the header's own file is still hashed) and about time macros (no source here uses
# them); otherwise every one of them would be compiled again in each build. CCACHE_BASEDIR,
# CCACHE_DEPEND, CCACHE_NODEPEND or CCACHE_SLOPPINESS set in the environment are left as they
# are.
option(VYR_CCACHE "Compile through ccache when it is installed" OFF)
# ccache hashes the paths below CCACHE_BASEDIR as relative ones but runs the compiler with the
# command line as it was: an object made in one checkout and served to another would name the
# first checkout's files wherever __FILE__ is written (GoogleTest's failure lines). Every
# compile names its files from the top of the tree instead ("tests/unit/cli/x_test.cc"), the
# same in every checkout.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(VYR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VYR_CCACHE_PROGRAM ccache)
  if(VYR_CCACHE_PROGRAM)
    set(vyr_ccache_env)
    if(NOT DEFINED ENV{CCACHE_BASEDIR})
      list(APPEND vyr_ccache_env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR})
    endif()
    if(NOT DEFINED ENV{CCACHE_DEPEND} AND NOT DEFINED ENV{CCACHE_NODEPEND})
      list(APPEND vyr_ccache_env CCACHE_DEPEND=true)
    endif()
    if(NOT DEFINED ENV{CCACHE_SLOPPINESS})
      list(APPEND vyr_ccache_env CCACHE_SLOPPINESS=pch_defines,time_macros)
    endif()
    # Through env(1) where it is there: `cmake -E env` starts all of CMake for each compile,
    # several times what env takes: a build that ccache serves spends much of its time there.
    find_program(VYR_ENV_PROGRAM env)
    if(vyr_ccache_env AND VYR_ENV_PROGRAM)
      set(CMAKE_CXX_COMPILER_LAUNCHER ${VYR_ENV_PROGRAM} ${vyr_ccache_env} ${VYR_CCACHE_PROGRAM})
    elseif(vyr_ccache_env)
      set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${vyr_ccache_env}
          ${VYR_CCACHE_PROGRAM})
    else()
      set(CMAKE_CXX_COMPILER_LAUNCHER ${VYR_CCACHE_PROGRAM})
    endif()
  endif()
endif()
