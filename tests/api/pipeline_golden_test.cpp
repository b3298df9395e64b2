// The same frames give the same output bytes on every build: a hash per processing mode and
// format, kept in pipeline_golden.txt. scripts/regen_pipeline_golden.sh rewrites the file when
// a deliberate change alters the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "api/pipeline_rig.h"

using namespace kvx_api_test;

namespace {

std::string key(int32_t mode, int32_t engineMode, const char* format) {
  return "mode" + std::to_string(mode) + "_engine" + std::to_string(engineMode) + "_" + format;
}

// Twelve frames of a shaky noisy sequence at 128 x 96 from a rolling-shutter sensor; the hash
// covers every output.
uint64_t run(int32_t mode, int32_t engineMode, const char* format) {
  Rig rig;
  const bool resize = mode == KAVEX_QUARNEL_PROCESS_RESIZE;
  if (rig.init(128, 96, format, engineMode, mode, 3, 1, resize ? 80 : 112, resize ? 60 : 84) != 0 ||
      rig.useRollingShutter() != 0 || rig.start() != 0)
    return 0;
  if (mode == KAVEX_QUARNEL_PROCESS_NOISE_REDUCTION) rig.output = Frame(128, 96, format, 0);
  rig.noise = 12.0;
  rig.noiseSeed = 5;
  uint64_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < 12; ++i) {
    if (rig.step() != 0) return 0;
    h = fnv1a(rig.output.bytes.data(), rig.output.bytes.size(), h);
  }
  return h;
}

TEST(PipelineGolden, OutputBytesMatchTheGoldenHashes) {
  const struct {
    int32_t mode, engineMode;
  } cases[] = {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {3, 0}, {4, 0}};
  std::map<std::string, std::string> golden;
  std::ifstream in(KVX_GOLDEN_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::string k, v;
    ss >> k >> v;
    golden[k] = v;
  }
  const bool regen = std::getenv("KVX_REGEN_GOLDEN") != nullptr;
  std::ostringstream out;
  out << "# Output hashes of the frame pipeline (FNV-1a 64 over twelve outputs), host and ARM.\n"
      << "# Regenerate with scripts/regen_pipeline_golden.sh.\n";
  for (const auto& c : cases)
    for (const char* f : kFormats) {
      if (c.mode == KAVEX_QUARNEL_PROCESS_RESIZE && is422(f)) continue;  // no 4:2:2 resize
      const std::string k = key(c.mode, c.engineMode, f);
      char hex[32];
      snprintf(hex, sizeof hex, "%016llx", (unsigned long long)run(c.mode, c.engineMode, f));
      out << k << " " << hex << "\n";
      if (!regen) {
        EXPECT_EQ(golden[k], hex) << k;
      }
    }
  if (regen) {
    std::ofstream(KVX_GOLDEN_FILE) << out.str();
    std::printf("wrote %s\n", KVX_GOLDEN_FILE);
  }
}

}  // namespace
