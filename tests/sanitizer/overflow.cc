// Adds one to the number it is given: for the largest int, a signed overflow, which the
// sanitizer build must stop at before the sum is printed.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 0;
  std::printf("sum: %d\n", n + 1);
  return 0;
}
