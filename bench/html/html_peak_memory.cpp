// Parses one page once and prints the peak resident memory that parsing added, as a multiple
// of the page's size: html_peak_memory PAGE [--owned]. The page is read first, so the ratio
// counts the parser's own memory: its copy of the input (none with --owned, which hands the
// page to parseOwnedDocument), the tree and its working stacks; per node, it is what a node costs
// with its share of attributes and strings.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "html/html.h"

namespace {

// VmHWM, the process's peak resident set, in bytes.
long peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--owned")) {
    std::fprintf(stderr, "usage: html_peak_memory PAGE [--owned]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string page = s.str();
  const bool owned = argc == 3;
  std::string input = owned ? page : std::string();  // parseOwnedDocument takes this one over
  const long before = peakResident();
  size_t nodes = 0;
  {
    quenby::html::Document d = owned ? quenby::html::parseOwnedDocument(std::move(input))
                                     : quenby::html::parseDocument(page);
    nodes = d.nodeCount;
  }
  const long after = peakResident();
  std::printf(
      "%s: %zu bytes, %zu nodes, %s: peak memory added by parsing %.2f times the input, %.0f "
      "bytes per node\n",
      argv[1], page.size(), nodes, owned ? "parseOwnedDocument" : "parseDocument",
      static_cast<double>(after - before) / static_cast<double>(page.size()),
      static_cast<double>(after - before) / static_cast<double>(nodes));
  return 0;
}
