// Linked into every program of the sanitizer build. A failed undefined-behaviour check stops
// the run with a trap (VYR_SANITIZE_TRAP, CMakeLists.txt): an illegal instruction, which the
// address sanitizer then reports as it reports a bad access, with the stack, file and line, and
// exit status 1, instead of a bare "Illegal instruction". ASAN_OPTIONS adds to these or
// overrides them.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "handle_sigill=1";
}
