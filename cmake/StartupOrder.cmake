# Start-up layout of the program. The functions and data that `vyr version`, `--help` and
# `__complete` touch are laid out together by lld's --symbol-ordering-file, so that starting
# touches a few pages of the binary instead of one here and there across its 4 MB: each page
# is a page fault, which costs more than the instructions of a short command. The order is
# made from a profile of a first link of the same objects (tools/startup_order.py, under
# valgrind's lackey): the same sources give the same order. Behind the start-up code comes the
# code of single requests (`server describe`, `server list` as a table and as JSON, against the
# fake API on loopback, under callgrind), so that a command that talks to the API faults in a
# few blocks of code instead of one for nearly every function it calls. The profiled runs go
# side by side: 4-5 s on two cores. Without lld the program is
# linked as before; without valgrind the order file is empty and the linker keeps its own.
#
# The kernel maps a file's pages into a process 64 KB at a time, in blocks aligned to 64 KB of
# address, so each segment starts on such a block (its file offset too, hence the padding):
# the start-up code then fills whole blocks from the first, and the read-only-after-start data
# (21 KB) sits in one block instead of straddling two. The code that runs before main and the
# calls into the shared libraries go in front of the ordered code (startup_layout.ld), not at
# the far end of the text. The read-only data the start-up reads goes first in its segment
# (the generated ${target}-startup-rodata.ld), as the symbol order cannot place what has no
# name: a function's constants and jump tables, the pooled literals. None of this changes a
# segment's protection: RELRO, the non-executable stack and the binding stay as they are.
find_program(VYR_LLD ld.lld)
find_program(VYR_VALGRIND valgrind)
# A build folder whose order is taken, not profiled again, where its first link is the same
# program made the same way (the release preset names the normal build's, which CI makes with
# the order: the package's build links the same objects). tools/startup_order.py compares the two by a key of what each
# order was made from.
set(VYR_STARTUP_ORDER_FROM "" CACHE PATH "A build folder whose start-up order may be reused")

# The profile costs seconds of valgrind and a second link at every link of the program: the
# release build (the package's) and CI make it; a build folder for editing does not, and links
# the program once, in the linker's own order. A build folder keeps the choice it was made
# with (-DVYR_STARTUP_ORDER=ON or OFF changes it).
set(vyr_order_default OFF)
if("$ENV{CI}")
  set(vyr_order_default ON)
endif()
option(VYR_STARTUP_ORDER "Lay out the program's start-up by a profile of a first link"
  ${vyr_order_default})

# Links target (an executable of main.cc over the given libraries) in profiled order.
function(vyr_startup_order target main)
  if(VYR_SANITIZE OR NOT VYR_LLD OR NOT VYR_STARTUP_ORDER)
    return()
  endif()
  set(first ${target}_unordered)
  add_executable(${first} ${main})
  get_target_property(libs ${target} LINK_LIBRARIES)
  target_link_libraries(${first} PRIVATE ${libs})
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${first}.map)
  target_link_options(${first} PRIVATE -fuse-ld=lld -Wl,-Map=${map})
  vyr_warnings(${first})
  set(order ${CMAKE_CURRENT_BINARY_DIR}/${target}-startup-order.txt)
  set(rodata ${CMAKE_CURRENT_BINARY_DIR}/${target}-startup-rodata.ld)
  set(args "")
  if(VYR_VALGRIND)
    list(APPEND args --valgrind ${VYR_VALGRIND})
  endif()
  if(VYR_STARTUP_ORDER_FROM)
    list(APPEND args --reuse ${VYR_STARTUP_ORDER_FROM})
  endif()
  add_custom_command(
    OUTPUT ${order} ${rodata}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/startup_order.py ${args} --map
            ${map} --script ${rodata} $<TARGET_FILE:${first}> ${order}
    DEPENDS ${first} ${PROJECT_SOURCE_DIR}/tools/startup_order.py
    COMMENT "Profiling the start-up of ${first} for the symbol order"
    VERBATIM)
  add_custom_target(${target}_startup_order DEPENDS ${order} ${rodata})
  add_dependencies(${target} ${target}_startup_order)
  set(layout ${PROJECT_SOURCE_DIR}/cmake/startup_layout.ld)
  target_link_options(
    ${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${order} -Wl,--no-warn-symbol-ordering
    -Wl,-z,max-page-size=0x10000 -Wl,-z,separate-loadable-segments -Wl,-T,${layout}
    -Wl,-T,${rodata})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order} ${layout} ${rodata})
endfunction()
