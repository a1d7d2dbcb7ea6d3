/* The program's start-up code next to its entry code: the code a start runs through before
   main (.init) and on the way out (.fini), and the calls into the shared libraries (.plt), go
   in front of .text, whose start holds the profiled start-up functions, instead of behind its
   4 MB. The rest of the layout is the linker's own. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
