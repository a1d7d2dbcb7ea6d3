# With VYR_CCACHE on (the presets), compiles go through ccache when it is installed. Paths are
# hashed relative to the source tree, so clones and worktrees in other folders share the cache.
option(VYR_CCACHE "Compile through ccache when it is installed" OFF)
if(VYR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VYR_CCACHE_PROGRAM ccache)
  if(VYR_CCACHE_PROGRAM)
    if(DEFINED ENV{CCACHE_BASEDIR})
      set(CMAKE_CXX_COMPILER_LAUNCHER ${VYR_CCACHE_PROGRAM})
    else()
      set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
          CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${VYR_CCACHE_PROGRAM})
    endif()
  endif()
endif()
