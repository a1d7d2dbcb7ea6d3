# cmake -DDIR=<folder> -P compress.cmake: each page DIR/*.1 also as DIR/*.1.gz, compressed as
# Debian wants installed pages (best compression, no name or time stamp inside), and no page
# left over from an earlier build.
file(GLOB old ${DIR}/*.1.gz)
if(old)
  file(REMOVE ${old})
endif()
file(GLOB pages ${DIR}/*.1)
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9 -n -c ${page} OUTPUT_FILE ${page}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page}: ${rc}")
  endif()
endforeach()
