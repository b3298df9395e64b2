// The committed fuzz corpus replayed through the fuzz driver: every seed and every input the
// fuzzer kept runs its call sequence, and each must keep the driver's rules. KVX_FUZZ_ONLY=<file>
// replays one input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/fuzz_driver.h"

namespace {

namespace fs = std::filesystem;

std::string gInput;  // the corpus file being replayed, for the failure message

void fail(const std::string& what) { ADD_FAILURE() << gInput << ": " << what; }

TEST(FuzzCorpus, EveryInputKeepsTheRules) {
  const char* only = getenv("KVX_FUZZ_ONLY");  // one input by file name
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(KVX_FUZZ_CORPUS))
    if (e.is_regular_file() && (only == nullptr || e.path().filename() == only))
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  kvx_fuzz::Stats total;
  ASSERT_GE(files.size(), only ? 1u : 8u) << "corpus missing: " << KVX_FUZZ_CORPUS;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    gInput = f.filename().string();
    kvx_fuzz::Driver d(fail);
    d.run(bytes.data(), bytes.size());
    if (HasFailure()) return;
    total.calls += d.stats().calls;
    total.refused += d.stats().refused;
    total.frames += d.stats().frames;
  }
  // The seeds drive the engine, not only its refusals.
  EXPECT_GT(total.frames, 100);
  EXPECT_GT(total.calls, 2 * total.refused);
  RecordProperty("inputs", int(files.size()));
  RecordProperty("frames", total.frames);
}

}  // namespace
