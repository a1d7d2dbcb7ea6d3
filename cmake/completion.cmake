# cmake -DVYR=<program> -DSHELL=<shell> -DOUT=<file> -P completion.cmake: the program's own
# completion script for the shell, written to the file.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${VYR} completion ${SHELL} OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${VYR} completion ${SHELL}: ${rc}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
