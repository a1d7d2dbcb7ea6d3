// vyr-manpages DIR DATE SOURCE: writes the manual page of every command of the tree that the
// help lists (DIR/vyr.1, DIR/vyr-server.1, ...), after removing the pages an earlier run left
// there, so that a command that is gone leaves no page behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "manpage.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vyr-manpages DIR DATE SOURCE\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const vyr::manpages::PageInfo info{argv[2], argv[3]};
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".1") fs::remove(entry.path(), ec);
  }
  if (ec) {
    std::fprintf(stderr, "vyr-manpages: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  vyr::base::StringReader in("");
  vyr::base::StringWriter out, err;
  auto [root, cli] = vyr::cli::NewRootCommand(in, out, err);
  root->BuildAll();
  int failed = 0;
  std::function<void(vyr::cmd::Command&)> write = [&](vyr::cmd::Command& c) {
    if (c.hidden) return;
    const fs::path file = dir / (vyr::manpages::PageName(c) + ".1");
    std::ofstream page(file, std::ios::binary);
    page << vyr::manpages::Page(c, info, vyr::manpages::Sections(c));
    page.close();
    if (!page) {
      std::fprintf(stderr, "vyr-manpages: cannot write %s\n", file.c_str());
      ++failed;
    }
    for (const auto& sub : c.Commands()) write(*sub);
  };
  write(*root);
  return failed ? 1 : 0;
}
