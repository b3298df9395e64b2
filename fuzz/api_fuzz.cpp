// libFuzzer target over the public interface: the input bytes choose the call sequence, its
// arguments and the image contents (see tests/api/fuzz_driver.h). Built by scripts/fuzz.sh.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx_fuzz::Driver([](const std::string& what) {
    fprintf(stderr, "fuzz driver: %s\n", what.c_str());
    abort();
  }).run(data, size);
  return 0;
}
