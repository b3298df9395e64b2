// Digest throughput of each type over a 64 KiB message, against OpenSSL's implementation.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <vector>

#include "base/digest.h"

namespace {

constexpr uint32_t kMessageBytes = 64 * 1024;
// Indexed by digest type, so the order must follow the type numbers. The strings are both the
// lookup names for OpenSSL and the labels of both benchmarks, which lets results be paired.
const char* const kOpensslNames[KVX_QNL_DIGEST_TYPES] = {
    "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "SHA512-224", "SHA512-256"};

void BM_MessageDigest(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> msg(kMessageBytes, 0x5A);
  // The context size depends on the type, so it is asked for at run time and allocated once,
  // outside the timing.
  std::vector<uint8_t> ctx(kvx_qnl_MessageDigest_getBufferSize(type));
  uint8_t out[KVX_QNL_DIGEST_MAX_BYTES];
  for (auto _ : state) {
    kvx_qnl_MessageDigest_getDigest(nullptr, ctx.data(), type, out, sizeof(out), msg.data(), kMessageBytes);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kMessageBytes);
  state.SetLabel(kOpensslNames[type]);
}

void BM_OpenSSL(benchmark::State& state) {
  const EVP_MD* md = EVP_get_digestbyname(kOpensslNames[state.range(0)]);
  std::vector<uint8_t> msg(kMessageBytes, 0x5A);
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    // The digest lookup is done before the loop, but this one-shot call sets up and releases its
    // own context every time.
    EVP_Digest(msg.data(), kMessageBytes, out, &len, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kMessageBytes);
  state.SetLabel(kOpensslNames[state.range(0)]);
}

// DenseRange includes its upper bound, hence the - 1.
BENCHMARK(BM_MessageDigest)->DenseRange(0, KVX_QNL_DIGEST_TYPES - 1);
BENCHMARK(BM_OpenSSL)->DenseRange(0, KVX_QNL_DIGEST_TYPES - 1);

}  // namespace
