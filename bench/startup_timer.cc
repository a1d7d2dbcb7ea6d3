// Times whole runs of commands (spawn to exit) and prints the median of each, side by side.
// Usage: startup_timer RUNS -- CMD ARGS... -- CMD ARGS... ; the first command is the baseline.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: startup_timer RUNS -- CMD... [-- CMD...]\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::vector<std::vector<char*>> cmds;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      cmds.emplace_back();
    } else if (!cmds.empty()) {
      cmds.back().push_back(argv[i]);
    }
  }
  for (auto& c : cmds) c.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::vector<double>> times(cmds.size());
  // Interleave the commands so that machine noise hits them alike.
  for (int r = 0; r < runs + 5; ++r) {
    for (std::size_t k = 0; k < cmds.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      pid_t pid;
      if (posix_spawn(&pid, cmds[k][0], &fa, nullptr, cmds[k].data(), environ) != 0) {
        std::perror("posix_spawn");
        return 1;
      }
      int status;
      waitpid(pid, &status, 0);
      double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count();
      if (r >= 5) times[k].push_back(us);  // the first runs warm the caches
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  int worst = 0;
  for (std::size_t k = 0; k < cmds.size(); ++k) {
    std::string name;
    for (char** a = cmds[k].data(); *a; ++a) name += (name.empty() ? "" : " ") + std::string(*a);
    double ratio = medians[k] / medians[0];
    std::printf("%-48s median %8.0f us   ratio %.2f\n", name.c_str(), medians[k], ratio);
    if (k > 0 && ratio > 1.5) worst = 1;
  }
  std::printf(worst ? "startup: over the 1.5x target\n" : "startup: within the 1.5x target\n");
  return 0;
}
