# cmake -DDIR=<folder> -P compress.cmake: each page DIR/*.1 also as DIR/*.1.gz, compressed as
# Debian wants installed pages (best compression, no name or time stamp inside), and no page
# left over from an earlier build. One gzip for all the pages: a process each (some 180) cost
# more than compressing them.
file(GLOB old ${DIR}/*.1.gz)
if(old)
  file(REMOVE ${old})
endif()
file(GLOB pages ${DIR}/*.1)
if(pages)
  execute_process(COMMAND gzip -9 -n -k -f ${pages} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of the pages in ${DIR}: ${rc}")
  endif()
endif()
