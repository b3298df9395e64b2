// MessageDigest: MD5 and the SHA-1, SHA-2 families.
//
// A context is the state words followed by the message schedule; the block buffer is the head
// of the schedule, which each compression expands in place. Every word of the context is read
// and written through byte copies, so a lent buffer may have any alignment.
#include "base/digest.h"

namespace {

// ---- word access --------------------------------------------------------------------------

template <typename W>
inline W ldw(const uint8_t* p) { W v; __builtin_memcpy(&v, p, sizeof(W)); return v; }
template <typename W>
inline void stw(uint8_t* p, W v) { __builtin_memcpy(p, &v, sizeof(W)); }
// Loads and stores the word in the host's byte order. State and schedule words are kept that way
// between compressions; the be/le helpers below are for message bytes, the length field and the
// finished digest.
inline uint32_t ld32(const uint8_t* p) { return ldw<uint32_t>(p); }
inline void st32(uint8_t* p, uint32_t v) { stw<uint32_t>(p, v); }

// The casts come before the shifts because a byte promotes to signed int, and 0x80 or more shifted
// left by 24 would not fit one. Bytes 01 02 03 04 give 0x01020304 on any host.
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}
// The same bytes 01 02 03 04 give 0x04030201 here.
inline uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | (uint32_t)p[0];
}
inline uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }
inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24); p[1] = (uint8_t)(v >> 16); p[2] = (uint8_t)(v >> 8); p[3] = (uint8_t)v;
}
inline void putLe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}
inline void putBe64(uint8_t* p, uint64_t v) { putBe32(p, (uint32_t)(v >> 32)); putBe32(p + 4, (uint32_t)v); }
inline void putLe64(uint8_t* p, uint64_t v) { putLe32(p, (uint32_t)v); putLe32(p + 4, (uint32_t)(v >> 32)); }

// n must be 1 to 31, since n = 0 would shift by 32, which is undefined. The callers pass 1, 5, 30
// or an entry of kMd5Shift.
inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// ---- constants ----------------------------------------------------------------------------

const uint32_t kMd5Initial[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
const uint32_t kSha1Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
// SHA-224 runs the SHA-256 compression unchanged; these starting words and the shorter output are
// what set it apart. The 64-bit tables below divide the SHA-512 family in the same way.
const uint32_t kSha224Initial[8] = {0xC1059ED8u, 0x367CD507u, 0x3070DD17u, 0xF70E5939u,
                                    0xFFC00B31u, 0x68581511u, 0x64F98FA7u, 0xBEFA4FA4u};
const uint32_t kSha256Initial[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                    0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
const uint64_t kSha384Initial[8] = {
    0xCBBB9D5DC1059ED8ULL, 0x629A292A367CD507ULL, 0x9159015A3070DD17ULL, 0x152FECD8F70E5939ULL,
    0x67332667FFC00B31ULL, 0x8EB44A8768581511ULL, 0xDB0C2E0D64F98FA7ULL, 0x47B5481DBEFA4FA4ULL};
const uint64_t kSha512Initial[8] = {
    0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL, 0xA54FF53A5F1D36F1ULL,
    0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL, 0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};
const uint64_t kSha512_224Initial[8] = {
    0x8C3D37C819544DA2ULL, 0x73E1996689DCD4D6ULL, 0x1DFAB7AE32FF9C82ULL, 0x679DD514582F9FCFULL,
    0x0F6D2B697BD44DA8ULL, 0x77E36F7304C48942ULL, 0x3F9D85A86A1D36C8ULL, 0x1112E6AD91D692A1ULL};
const uint64_t kSha512_256Initial[8] = {
    0x22312194FC2BF72CULL, 0x9F555FA3C84C64C2ULL, 0x2393B86B6F53B151ULL, 0x963877195940EABDULL,
    0x96283EE2A88EFFE3ULL, 0xBE5E1E2553863992ULL, 0x2B0199FC2C85B8AAULL, 0x0EB72DDC81C52CA2ULL};

// floor(|sin(i + 1)| * 2^32)
const uint32_t kMd5T[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu,
    0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu,
    0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu,
    0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu,
    0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu,
    0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u,
    0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u,
    0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u,
    0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u,
};
// One row for each round of sixteen steps, with the column chosen by the step number modulo 4:
// step 17 is in row 1, column 1, and rotates by 9.
const uint8_t kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// First 32 and 64 bits of the fractional parts of the cube roots of the first primes.
const uint32_t kSha256K[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u,
    0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u,
    0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu,
    0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u,
    0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u,
    0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u,
    0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u,
    0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u,
    0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
};
// Eighty entries, one per round of the 64-bit variant. The upper halves of the first 64 are the
// entries of kSha256K.
const uint64_t kSha512K[80] = {
    0x428A2F98D728AE22ULL, 0x7137449123EF65CDULL,
    0xB5C0FBCFEC4D3B2FULL, 0xE9B5DBA58189DBBCULL,
    0x3956C25BF348B538ULL, 0x59F111F1B605D019ULL,
    0x923F82A4AF194F9BULL, 0xAB1C5ED5DA6D8118ULL,
    0xD807AA98A3030242ULL, 0x12835B0145706FBEULL,
    0x243185BE4EE4B28CULL, 0x550C7DC3D5FFB4E2ULL,
    0x72BE5D74F27B896FULL, 0x80DEB1FE3B1696B1ULL,
    0x9BDC06A725C71235ULL, 0xC19BF174CF692694ULL,
    0xE49B69C19EF14AD2ULL, 0xEFBE4786384F25E3ULL,
    0x0FC19DC68B8CD5B5ULL, 0x240CA1CC77AC9C65ULL,
    0x2DE92C6F592B0275ULL, 0x4A7484AA6EA6E483ULL,
    0x5CB0A9DCBD41FBD4ULL, 0x76F988DA831153B5ULL,
    0x983E5152EE66DFABULL, 0xA831C66D2DB43210ULL,
    0xB00327C898FB213FULL, 0xBF597FC7BEEF0EE4ULL,
    0xC6E00BF33DA88FC2ULL, 0xD5A79147930AA725ULL,
    0x06CA6351E003826FULL, 0x142929670A0E6E70ULL,
    0x27B70A8546D22FFCULL, 0x2E1B21385C26C926ULL,
    0x4D2C6DFC5AC42AEDULL, 0x53380D139D95B3DFULL,
    0x650A73548BAF63DEULL, 0x766A0ABB3C77B2A8ULL,
    0x81C2C92E47EDAEE6ULL, 0x92722C851482353BULL,
    0xA2BFE8A14CF10364ULL, 0xA81A664BBC423001ULL,
    0xC24B8B70D0F89791ULL, 0xC76C51A30654BE30ULL,
    0xD192E819D6EF5218ULL, 0xD69906245565A910ULL,
    0xF40E35855771202AULL, 0x106AA07032BBD1B8ULL,
    0x19A4C116B8D2D0C8ULL, 0x1E376C085141AB53ULL,
    0x2748774CDF8EEB99ULL, 0x34B0BCB5E19B48A8ULL,
    0x391C0CB3C5C95A63ULL, 0x4ED8AA4AE3418ACBULL,
    0x5B9CCA4F7763E373ULL, 0x682E6FF3D6B2B8A3ULL,
    0x748F82EE5DEFB2FCULL, 0x78A5636F43172F60ULL,
    0x84C87814A1F0AB72ULL, 0x8CC702081A6439ECULL,
    0x90BEFFFA23631E28ULL, 0xA4506CEBDE82BDE9ULL,
    0xBEF9A3F7B2C67915ULL, 0xC67178F2E372532BULL,
    0xCA273ECEEA26619CULL, 0xD186B8C721C0C207ULL,
    0xEADA7DD6CDE0EB1EULL, 0xF57D4F7FEE6ED178ULL,
    0x06F067AA72176FBAULL, 0x0A637DC5A2C898A6ULL,
    0x113F9804BEF90DAEULL, 0x1B710B35131C471BULL,
    0x28DB77F523047D84ULL, 0x32CAAB7B40C72493ULL,
    0x3C9EBE0A15C9BEBCULL, 0x431D67C49C100D4CULL,
    0x4CC5D4BECB3E42B6ULL, 0x597F299CFC657E2AULL,
    0x5FCB6FAB3AD6FAECULL, 0x6C44198C4A475817ULL,
};

// ---- compression functions: one block at ctx + state bytes ---------------------------------

void md5Compress(uint8_t* ctx) {
  // The sixteen message words are read straight from the block buffer and no schedule is expanded,
  // so the schedule area of this family is just one 64-byte block and keeps its bytes.
  const uint8_t* x = ctx + 16;
  uint32_t a = ld32(ctx), b = ld32(ctx + 4), c = ld32(ctx + 8), d = ld32(ctx + 12);
  for (unsigned i = 0; i < 64; ++i) {
    unsigned round = i >> 4;
    uint32_t f;
    unsigned g;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      // g picks the message word for the step, and the mask is modulo 16. Step 16 gives 81 & 15 =
      // 1 and step 17 gives 86 & 15 = 6. The multipliers 5, 3 and 7 are odd, so each round uses
      // every word once.
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
    }
    // f already holds the mix of the old values. The old d is saved first, and b is recomputed
    // while a and b are still old, so a has to be assigned last.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl32(a + f + kMd5T[i] + le32(x + 4 * g), kMd5Shift[round][i & 3]);
    a = t;
  }
  // The block's result is added to the state it started from, which chains the blocks together;
  // ctx still holds the old state because the loop worked on copies.
  st32(ctx, ld32(ctx) + a);
  st32(ctx + 4, ld32(ctx + 4) + b);
  st32(ctx + 8, ld32(ctx + 8) + c);
  st32(ctx + 12, ld32(ctx + 12) + d);
}

// Not vectorised: each schedule word needs the one stored three steps before, which a vector of
// two words would read back from a store still in flight.
__attribute__((optimize("no-tree-vectorize"))) void sha1Compress(uint8_t* ctx) {
  uint8_t* w = ctx + 20;
  // Turns the block into host-order words in place. From here on the buffer no longer holds
  // message bytes, so the next block has to be written from offset 0.
  for (unsigned t = 0; t < 16; ++t) st32(w + 4 * t, be32(w + 4 * t));
  // Words 16 to 79 follow the block, which is why the schedule takes 80 * 4 = 320 bytes. t must
  // ascend, as word 19 already needs word 16.
  for (unsigned t = 16; t < 80; ++t)
    st32(w + 4 * t, rotl32(ld32(w + 4 * (t - 3)) ^ ld32(w + 4 * (t - 8)) ^
                               ld32(w + 4 * (t - 14)) ^ ld32(w + 4 * (t - 16)), 1));
  uint32_t a = ld32(ctx), b = ld32(ctx + 4), c = ld32(ctx + 8), d = ld32(ctx + 12), e = ld32(ctx + 16);
  // f arrives by value, computed from b, c and d before the body shifts them. tmp is formed first
  // because it needs the old a and e.
  auto round = [&](uint32_t f, uint32_t k, unsigned t) {
    uint32_t tmp = rotl32(a, 5) + f + e + k + ld32(w + 4 * t);
    e = d;
    d = c;
    c = rotl32(b, 30);
    b = a;
    a = tmp;
  };
  for (unsigned t = 0; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999u, t);
  for (unsigned t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1u, t);
  for (unsigned t = 40; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, t);
  for (unsigned t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6u, t);
  st32(ctx, ld32(ctx) + a);
  st32(ctx + 4, ld32(ctx + 4) + b);
  st32(ctx + 8, ld32(ctx + 8) + c);
  st32(ctx + 12, ld32(ctx + 12) + d);
  st32(ctx + 16, ld32(ctx + 16) + e);
}

// SHA-256 and SHA-512 share one shape over 32- and 64-bit words: the rotations of their
// sigma functions, the round count and the round constants differ.
template <typename W>
struct Sha2;
template <>
struct Sha2<uint32_t> {
  // Also the schedule length in words, so it must agree with scheduleBytes in kFamilies: 64 * 4 =
  // 256 here and 80 * 8 = 640 for the 64-bit variant.
  static constexpr unsigned kRounds = 64;
  static constexpr unsigned kSum0[3] = {2, 13, 22}, kSum1[3] = {6, 11, 25};
  // The first two numbers are rotations and the third is a plain right shift, as sigma() applies
  // them; in kSum0 and kSum1 all three are rotations.
  static constexpr unsigned kSigma0[3] = {7, 18, 3}, kSigma1[3] = {17, 19, 10};
  static constexpr const uint32_t* kK = kSha256K;
  static uint32_t be(const uint8_t* p) { return be32(p); }
};
template <>
struct Sha2<uint64_t> {
  static constexpr unsigned kRounds = 80;
  static constexpr unsigned kSum0[3] = {28, 34, 39}, kSum1[3] = {14, 18, 41};
  static constexpr unsigned kSigma0[3] = {1, 8, 7}, kSigma1[3] = {19, 61, 6};
  static constexpr const uint64_t* kK = kSha512K;
  static uint64_t be(const uint8_t* p) { return be64(p); }
};

// n must lie between 1 and the word width less 1; with 0 the left shift would equal the width,
// which is undefined. W must be unsigned so that the right shift brings in zeros.
template <typename W>
inline W rotr(W x, unsigned n) { return (x >> n) | (x << (8 * sizeof(W) - n)); }
template <typename W>
inline W sum(W x, const unsigned (&r)[3]) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ rotr(x, r[2]); }
template <typename W>
inline W sigma(W x, const unsigned (&r)[3]) { return rotr(x, r[0]) ^ rotr(x, r[1]) ^ (x >> r[2]); }

template <typename W>
void sha2Compress(uint8_t* ctx) {
  using C = Sha2<W>;
  constexpr unsigned kW = sizeof(W);
  // The schedule starts right after the eight state words: offset 32 for 32-bit words and 64 for
  // 64-bit ones, matching stateBytes in kFamilies.
  uint8_t* w = ctx + 8 * kW;
  // Overwrites the message bytes with host-order words, so the buffer's old contents mean nothing
  // to the padding or to the next block.
  for (unsigned t = 0; t < 16; ++t) stw<W>(w + kW * t, C::be(w + kW * t));
  // Each new word is built from those 16, 15, 7 and 2 places back, so the loop must run upwards.
  // Word 16 comes from words 0, 1, 9 and 14.
  for (unsigned t = 16; t < C::kRounds; ++t)
    stw<W>(w + kW * t, ldw<W>(w + kW * (t - 16)) + sigma(ldw<W>(w + kW * (t - 15)), C::kSigma0) +
                           ldw<W>(w + kW * (t - 7)) + sigma(ldw<W>(w + kW * (t - 2)), C::kSigma1));
  W v[8];
  for (unsigned i = 0; i < 8; ++i) v[i] = ldw<W>(ctx + kW * i);
  for (unsigned t = 0; t < C::kRounds; ++t) {
    W e = v[4], a = v[0];
    // t1 and t2 are both taken from the old working values before any of them moves.
    W t1 = v[7] + sum(e, C::kSum1) + ((e & v[5]) ^ (~e & v[6])) + C::kK[t] + ldw<W>(w + kW * t);
    W t2 = sum(a, C::kSum0) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
    // Moves from the top down so that each value is read before it is overwritten; v[4] takes v[3]
    // + t1 before v[3] is replaced on the next line.
    v[7] = v[6]; v[6] = v[5]; v[5] = v[4]; v[4] = v[3] + t1;
    v[3] = v[2]; v[2] = v[1]; v[1] = v[0]; v[0] = t1 + t2;
  }
  for (unsigned i = 0; i < 8; ++i) stw<W>(ctx + kW * i, ldw<W>(ctx + kW * i) + v[i]);
}

// ---- families -----------------------------------------------------------------------------

// Layout and conventions shared by the types of one family.
struct Family {
  uint32_t stateBytes;     // state words at the head of the context
  uint32_t scheduleBytes;  // message schedule after them; its head is the block buffer
  // The part of the schedule area that collects message bytes: for SHA-1 the first 64 of its 320
  // bytes, the rest being filled during compression.
  uint32_t blockBytes;
  uint32_t wordBytes;      // state word size: 4 or 8
  uint32_t lengthBytes;    // bit-length field that ends the padding: 8 or 16
  // Governs the length field and the digest words. The order in which message words are loaded is
  // fixed inside each compression function, so the two must agree.
  bool bigEndian;
  // Expects a full block in the buffer after the state, updates the state in place and may
  // overwrite the buffer.
  void (*compress)(uint8_t* ctx);
};

// These values index kFamilies and serve as the template argument F, so their order must match the
// rows of the table.
enum { kMd5, kSha1, kSha256, kSha512 };

constexpr Family kFamilies[4] = {
    {16, 64, 64, 4, 8, false, md5Compress},
    {20, 320, 64, 4, 8, true, sha1Compress},
    {32, 256, 64, 4, 8, true, sha2Compress<uint32_t>},
    {64, 640, 128, 8, 16, true, sha2Compress<uint64_t>},
};

template <int F>
KvxResult resetOf(MessageDigest* md) {
  // md->initial tells apart the types that share a family, such as SHA-384 and SHA-512. Old bytes
  // in the block buffer are left there; with pending at 0 nothing reads them before they are
  // overwritten.
  __builtin_memcpy(md->context, md->initial, kFamilies[F].stateBytes);
  md->count[0] = 0;
  md->count[1] = 0;
  md->pending = 0;
  return KVX_QNL_OK;
}

template <int F>
KvxResult updateOf(MessageDigest* md, const void* data, uint32_t length) {
  // A null pointer counts as empty input whatever the length, which lets the final call pass no
  // data.
  if (data == nullptr || length == 0) return KVX_QNL_OK;
  constexpr Family f = kFamilies[F];
  md->count[0] += length;
  // Unsigned addition wraps, so a sum smaller than what was added means a carry. A low word of
  // 2^64 - 1 plus 2 becomes 1, which is below 2, and the high word goes up.
  if (md->count[0] < length) ++md->count[1];
  const uint8_t* src = static_cast<const uint8_t*>(data);
  uint8_t* block = md->context + f.stateBytes;
  while (length != 0) {
    // Copies what still fits in the block. With 60 bytes pending in a 64-byte block and 10 more
    // arriving, 4 complete the block and the next pass leaves 6 pending.
    uint32_t n = f.blockBytes - md->pending;
    if (n > length) n = length;
    __builtin_memcpy(block + md->pending, src, n);
    md->pending += n;
    src += n;
    length -= n;
    // A full block is compressed at once, even when the input ends there. On return pending is
    // therefore below blockBytes, and pad() relies on that for its first byte.
    if (md->pending == f.blockBytes) {
      f.compress(md->context);
      md->pending = 0;
    }
  }
  return KVX_QNL_OK;
}

// Padding: 0x80, zeros, and the message length in bits (64 bits, or 128 for the 128-byte
// blocks), little-endian for MD5 and big-endian otherwise.
template <int F>
void pad(MessageDigest* md) {
  constexpr Family f = kFamilies[F];
  uint8_t* block = md->context + f.stateBytes;
  uint64_t bitsLow = md->count[0] << 3;
  // Multiplying the byte count by 8 pushes the top three bits out of the low word; they become the
  // lowest bits of the high word. Families with an 8-byte length field use just the low word.
  uint64_t bitsHigh = md->count[1] << 3 | md->count[0] >> 61;
  uint32_t at = md->pending;
  block[at++] = 0x80;
  // The length field must fit after the 0x80 byte. In a 64-byte block it starts at 56: with 55
  // bytes pending, at is 56 and one block is enough; with 56 pending, at is 57, so this block is
  // zero-filled and compressed and the length goes into another.
  if (at > f.blockBytes - f.lengthBytes) {
    __builtin_memset(block + at, 0, f.blockBytes - at);
    f.compress(md->context);
    at = 0;
  }
  // The zeros must be written out, because the buffer still holds earlier message bytes or
  // schedule words from the last compression.
  __builtin_memset(block + at, 0, f.blockBytes - f.lengthBytes - at);
  uint8_t* len = block + f.blockBytes - f.lengthBytes;
  if (!f.bigEndian) {
    putLe64(len, bitsLow);
  } else if (f.lengthBytes == 16) {
    putBe64(len, bitsHigh);
    putBe64(len + 8, bitsLow);
  } else {
    putBe64(len, bitsLow);
  }
  // The counters and pending are left stale here; finalOf resets them once the digest has been
  // taken.
  f.compress(md->context);
}

template <int F, uint32_t DigestBytes>
KvxResult finalOf(MessageDigest* md, uint8_t* out, uint32_t outLength, const void* data,
                  uint32_t length) {
  constexpr Family f = kFamilies[F];
  // The result can be ignored because updateOf returns KVX_QNL_OK on every path.
  updateOf<F>(md, data, length);
  pad<F>(md);
  // Receives the whole state, 64 bytes in the SHA-512 family even for a 28-byte digest, so it is
  // sized for the largest state and shortened when copied out.
  uint8_t digest[KVX_QNL_DIGEST_MAX_BYTES];
  for (uint32_t i = 0; i < f.stateBytes / f.wordBytes; ++i) {
    const uint8_t* s = md->context + i * f.wordBytes;
    if (f.wordBytes == 8) putBe64(digest + 8 * i, ldw<uint64_t>(s));
    else if (f.bigEndian) putBe32(digest + 4 * i, ld32(s));
    else putLe32(digest + 4 * i, ld32(s));
  }
  // Truncation works on bytes, not words: SHA-512/224 copies three 8-byte words and the first half
  // of the fourth. With a null out or zero outLength the digest is dropped, but the record is
  // still reset.
  if (out != nullptr && outLength != 0)
    __builtin_memcpy(out, digest, outLength < DigestBytes ? outLength : DigestBytes);
  // Leaves the record ready for another message of the same type without a new init.
  return resetOf<F>(md);
}

// What init needs to set up one digest type: context size, initial words and the three functions
// it copies into the record's slots.
struct TypeInfo {
  uint32_t contextBytes;
  uint32_t digestBytes;
  const void* initial;
  MessageDigestResetFn reset;
  MessageDigestUpdateFn update;
  MessageDigestFinalFn final;
};

// Types of one family share reset and update; each digest length gets its own finalOf, since the
// length is a template argument.
template <int F, uint32_t DigestBytes>
constexpr TypeInfo typeOf(const void* initial) {
  return {kFamilies[F].stateBytes + kFamilies[F].scheduleBytes, DigestBytes, initial, resetOf<F>,
          updateOf<F>, finalOf<F, DigestBytes>};
}

// Indexed by the public type code, so the rows must stay in the order of the KVX_QNL_DIGEST_
// codes.
const TypeInfo kTypes[KVX_QNL_DIGEST_TYPES] = {
    typeOf<kMd5, 16>(kMd5Initial),
    typeOf<kSha1, 20>(kSha1Initial),
    typeOf<kSha256, 28>(kSha224Initial),
    typeOf<kSha256, 32>(kSha256Initial),
    typeOf<kSha512, 48>(kSha384Initial),
    typeOf<kSha512, 64>(kSha512Initial),
    typeOf<kSha512, 28>(kSha512_224Initial),
    typeOf<kSha512, 32>(kSha512_256Initial),
};

// Callers size lent buffers by these totals and init clears that many bytes, so a change to a
// family's layout should stop the build here.
static_assert(kFamilies[kMd5].stateBytes + kFamilies[kMd5].scheduleBytes == 80, "MD5 context");
static_assert(kFamilies[kSha1].stateBytes + kFamilies[kSha1].scheduleBytes == 340, "SHA-1 context");
static_assert(kFamilies[kSha256].stateBytes + kFamilies[kSha256].scheduleBytes == 288, "SHA-256 context");
static_assert(kFamilies[kSha512].stateBytes + kFamilies[kSha512].scheduleBytes == 704, "SHA-512 context");

// Has to pass before kTypes is indexed, as the type comes from the caller and may be negative.
inline bool validType(int32_t type) { return type >= 0 && type < KVX_QNL_DIGEST_TYPES; }

// Frees a context the record owns; the record keeps it when the free fails.
KvxResult releaseContext(MessageDigest* md) {
  // A lent buffer is just forgotten, with its contents left as they are; freeing it is up to the
  // caller.
  if (md->context != nullptr && !md->lent) {
    KvxResult r = kvx_qnl_Heap2_free(md->env, md->context);
    if (KVX_QNL_FAILED(r)) return r;
  }
  md->context = nullptr;
  md->lent = 0;
  return KVX_QNL_OK;
}

// Leaves env, context and lent alone, so releaseContext must run first. The emptied slots make the
// public calls answer KVX_QNL_ERROR_STATE until the next init.
void clearSlots(MessageDigest* md) {
  md->initial = nullptr;
  md->reset = nullptr;
  md->update = nullptr;
  md->final = nullptr;
  md->count[0] = 0;
  md->count[1] = 0;
  md->pending = 0;
}

// One-shot digest of  over a context on the stack.
KvxResult stackDigest(int32_t type, uint8_t* out, const void* data, uint32_t length) {
  // type is not checked before it indexes kTypes below, so callers must pass one of the two codes
  // this buffer is sized for.
  if (out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  uint8_t ctx[kFamilies[kSha1].stateBytes + kFamilies[kSha1].scheduleBytes];  // the larger of the two
  // The null Env is enough because the context is lent: init then allocates nothing and the
  // destructor frees nothing.
  return kvx_qnl_MessageDigest_getDigest(nullptr, ctx, type, out, kTypes[type].digestBytes, data,
                                         length);
}

}  // namespace

// State plus schedule, so types of one family report the same size: 288 for SHA-224 and SHA-256,
// 704 for the four 64-bit types.
KVX_API int32_t kvx_qnl_MessageDigest_getBufferSize(int32_t type) {
  return validType(type) ? (int32_t)kTypes[type].contextBytes : -1;
}

KVX_API int32_t kvx_qnl_MessageDigest_getDigestSize(int32_t type) {
  return validType(type) ? (int32_t)kTypes[type].digestBytes : -1;
}

// Must come before the first init, which reads context and lent to decide what to free. It
// releases nothing itself, so a record that owns a context has to be destructed or recycled first.
KVX_API KvxResult kvx_qnl_construct_MessageDigest(MessageDigest* md, Env* env) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(md, 0, sizeof(*md));
  md->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_MessageDigest(MessageDigest* md) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // If the free fails, the record stays whole and the call can be repeated; otherwise everything
  // is zeroed, env included.
  KvxResult r = releaseContext(md);
  if (KVX_QNL_FAILED(r)) return r;
  __builtin_memset(md, 0, sizeof(*md));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MessageDigest_init(MessageDigest* md, void* buffer, int32_t type) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // An earlier context is released before the type is checked, so an unsupported type leaves the
  // record uninitialised rather than on its old digest.
  KvxResult r = releaseContext(md);
  if (KVX_QNL_FAILED(r)) return r;
  clearSlots(md);
  if (!validType(type)) return KVX_QNL_ERROR_UNSUPPORTED;
  const TypeInfo& t = kTypes[type];
  uint8_t* ctx = static_cast<uint8_t*>(buffer);
  if (ctx == nullptr) {
    ctx = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(md->env, t.contextBytes));
    if (ctx == nullptr) return KVX_QNL_ERROR_MEMORY;
  }
  __builtin_memset(ctx, 0, t.contextBytes);
  md->context = ctx;
  // Taken from buffer and not from ctx, which is non-null by now in both cases. It decides whether
  // releaseContext frees the context.
  md->lent = buffer != nullptr ? 1u : 0u;
  md->initial = t.initial;
  md->reset = t.reset;
  md->update = t.update;
  md->final = t.final;
  // Runs last because the reset copies md->initial into the context, so both must be in place.
  return md->reset(md);
}

// Unlike the destructor this keeps env, so the record can go straight to another init.
KVX_API KvxResult kvx_qnl_MessageDigest_recycle(MessageDigest* md) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = releaseContext(md);
  if (KVX_QNL_FAILED(r)) return r;
  clearSlots(md);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MessageDigest_reset(MessageDigest* md) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (md->reset == nullptr || md->context == nullptr) return KVX_QNL_ERROR_STATE;
  return md->reset(md);
}

KVX_API KvxResult kvx_qnl_MessageDigest_update(MessageDigest* md, const void* data, uint32_t length) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (md->update == nullptr || md->context == nullptr) return KVX_QNL_ERROR_STATE;
  return md->update(md, data, length);
}

KVX_API KvxResult kvx_qnl_MessageDigest_final(MessageDigest* md, uint8_t* out, uint32_t outLength,
                                               const void* data, uint32_t length) {
  if (md == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (md->final == nullptr || md->context == nullptr) return KVX_QNL_ERROR_STATE;
  return md->final(md, out, outLength, data, length);
}

KVX_API KvxResult kvx_qnl_MessageDigest_getDigest(Env* env, void* buffer, int32_t type, uint8_t* out,
                                                  uint32_t outLength, const void* data,
                                                  uint32_t length) {
  MessageDigest md;
  kvx_qnl_construct_MessageDigest(&md, env);
  KvxResult r = kvx_qnl_MessageDigest_init(&md, buffer, type);
  // No destructor is needed on this path: a failed init leaves the temporary record without a
  // context.
  if (KVX_QNL_FAILED(r)) return r;
  r = md.final(&md, out, outLength, data, length);
  KvxResult d = kvx_qnl_destruct_MessageDigest(&md);
  // An error from the digest itself takes precedence; the result of the cleanup is reported when
  // the digest succeeded.
  return KVX_QNL_FAILED(r) ? r : d;
}

KVX_API KvxResult kvx_qnl_MessageDigest_MD5_128(uint8_t* out, const void* data, uint32_t length) {
  return stackDigest(KVX_QNL_DIGEST_MD5, out, data, length);
}

// The full 20 bytes are written, so out must have room for them; a null out is refused, while null
// data is hashed as an empty message.
KVX_API KvxResult kvx_qnl_MessageDigest_SHA1_160(uint8_t* out, const void* data, uint32_t length) {
  return stackDigest(KVX_QNL_DIGEST_SHA1, out, data, length);
}
