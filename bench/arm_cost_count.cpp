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
//   arm_cost_count BEGIN_SYMBOL END_SYMBOL < log     prints "instructions N blocks M"
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BEGIN_SYMBOL END_SYMBOL < qemu-log\n", argv[0]);
    return 2;
  }
  const std::string begin = argv[1], end = argv[2];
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
  return 0;
}
