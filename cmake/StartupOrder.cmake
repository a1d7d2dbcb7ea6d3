# Start-up layout of the program. The functions and data that `vyr version`, `--help` and
# `__complete` touch are laid out together by lld's --symbol-ordering-file, so that starting
# touches a few pages of the binary instead of one here and there across its 4 MB: each page
# is a page fault, which costs more than the instructions of a short command. The order is
# made from a profile of a first link of the same objects (tools/startup_order.py, under
# valgrind's lackey): the same sources give the same order. Without lld the program is
# linked as before; without valgrind the order file is empty and the linker keeps its own.
find_program(VYR_LLD ld.lld)
find_program(VYR_VALGRIND valgrind)

# Links target (an executable of main.cc over the given libraries) in profiled order.
function(vyr_startup_order target main)
  if(VYR_SANITIZE OR NOT VYR_LLD)
    return()
  endif()
  set(first ${target}_unordered)
  add_executable(${first} ${main})
  get_target_property(libs ${target} LINK_LIBRARIES)
  target_link_libraries(${first} PRIVATE ${libs})
  target_link_options(${first} PRIVATE -fuse-ld=lld)
  vyr_warnings(${first})
  set(order ${CMAKE_CURRENT_BINARY_DIR}/${target}-startup-order.txt)
  set(valgrind "")
  if(VYR_VALGRIND)
    set(valgrind --valgrind ${VYR_VALGRIND})
  endif()
  add_custom_command(
    OUTPUT ${order}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/startup_order.py ${valgrind}
            $<TARGET_FILE:${first}> ${order}
    DEPENDS ${first} ${PROJECT_SOURCE_DIR}/tools/startup_order.py
    COMMENT "Profiling the start-up of ${first} for the symbol order"
    VERBATIM)
  add_custom_target(${target}_startup_order DEPENDS ${order})
  add_dependencies(${target} ${target}_startup_order)
  target_link_options(${target} PRIVATE -fuse-ld=lld -Wl,--symbol-ordering-file=${order}
                      -Wl,--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()
