// Counts the guest instructions qemu executed between two marker functions, from qemu's own log
// (-d in_asm,exec,nochain) on standard input. Host tool of bench/arm_cost.sh.
//
// in_asm prints every translation block as it is translated ("IN: symbol", one "0x..." line an
// instruction); exec prints "Trace N: HOSTPTR [cs_base/pc/flags/cflags] symbol" before every
// block it runs, and nochain makes that every run of every block. A block's first Trace follows
// its IN listing, so the count of the last listing belongs to the host pointer of the next
// Trace; retranslations get a new listing first. Counting starts at the first Trace of the begin
// marker and stops at the first Trace of the end marker.
//
//   arm_cost_count BEGIN_SYMBOL END_SYMBOL [TOP] < log
// prints "instructions N blocks M", then with TOP the TOP symbols that executed the most
// instructions between the markers, one "symbol instructions" a line.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s BEGIN_SYMBOL END_SYMBOL [TOP] < qemu-log\n", argv[0]);
    return 2;
  }
  const std::string begin = argv[1], end = argv[2];
  const int top = argc == 4 ? atoi(argv[3]) : 0;
  std::unordered_map<std::string, uint64_t> bySymbol;
  std::unordered_map<uint64_t, uint32_t> insns;  // host block pointer -> instructions
  uint32_t listed = 0;                           // instructions of the listing not yet bound
  bool inListing = false, counting = false, seenEnd = false, unknown = false;
  uint64_t total = 0, blocks = 0;
  char line[4096];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    if (strncmp(line, "IN:", 3) == 0) {
      inListing = true;
      listed = 0;
      continue;
    }
    if (inListing && strncmp(line, "0x", 2) == 0) {
      ++listed;
      continue;
    }
    if (strncmp(line, "Trace ", 6) != 0) continue;
    const char* p = strchr(line, ':');
    if (p == nullptr) continue;
    unsigned long long ptr = 0;
    if (sscanf(p + 1, " %llx", &ptr) != 1) continue;
    if (inListing) {
      insns[ptr] = listed;
      inListing = false;
    }
    // The symbol follows the closing bracket.
    const char* sym = strchr(p, ']');
    std::string name;
    if (sym != nullptr) {
      ++sym;
      while (*sym == ' ') ++sym;
      size_t n = strcspn(sym, "\r\n");
      name.assign(sym, n);
    }
    if (!counting && !seenEnd && name == begin) counting = true;
    if (counting && name == end) {
      counting = false;
      seenEnd = true;
    }
    if (counting) {
      auto it = insns.find(ptr);
      if (it == insns.end()) {
        unknown = true;
        continue;
      }
      total += it->second;
      ++blocks;
      if (top > 0) bySymbol[name] += it->second;
    }
  }
  if (!seenEnd) {
    fprintf(stderr, "arm_cost_count: the end marker %s never ran\n", end.c_str());
    return 1;
  }
  if (unknown) {
    fprintf(stderr, "arm_cost_count: a block ran that had no listing\n");
    return 1;
  }
  printf("instructions %llu blocks %llu\n", (unsigned long long)total, (unsigned long long)blocks);
  std::vector<std::pair<uint64_t, std::string>> ranked;
  for (const auto& kv : bySymbol) ranked.emplace_back(kv.second, kv.first);
  std::sort(ranked.rbegin(), ranked.rend());
  for (int i = 0; i < top && i < (int)ranked.size(); ++i)
    printf("%s %llu\n", ranked[i].second.empty() ? "?" : ranked[i].second.c_str(),
           (unsigned long long)ranked[i].first);
  return 0;
}
