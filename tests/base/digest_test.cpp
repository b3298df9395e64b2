/*
 * Checks the digest functions in two parts: their results for eight types, and how a digest record
 * handles its context memory. The result tests loop over one table of types and compare the
 * one-shot call with fixed answers, with a record fed in pieces and, where the build has OpenSSL,
 * with that library. Sweeps digest their concatenated digests again, so one stored string covers
 * them all. A record goes through construct, init, update, final and destruct in that order, and
 * final leaves it ready for the next message. Tests that use a heap also require it to end empty.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(KVX_TEST_HAVE_OPENSSL)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// The message every length sweep takes its prefixes from.
Bytes pattern(size_t n) {
  Bytes b(n);
  // Byte i depends on i alone, so pattern(55) equals the first 55 bytes of pattern(1100). The
  // values start 7, 138, 13 and repeat only after 256 bytes, so neighbouring 64-byte or 128-byte
  // blocks differ.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
  return b;
}

struct TypeCase {
  int32_t type;
  const char* name;          // OpenSSL's name of the algorithm
  uint32_t contextBytes;
  uint32_t digestBytes;
  const char* known[4];      // "", "abc", the 448-bit and the 896-bit FIPS 180 messages
  const char* prefixes;      // digest of the digests of the pattern's prefixes of 0..1100 bytes
  const char* longCounts;    // digest of the digests with the byte counts of kLongCounts
};

// Each row stands at the index equal to its type. Tests pick rows by position, such as kTypes[3]
// for SHA256, so a row must not be moved or inserted in between.
const TypeCase kTypes[] = {
    {0, "MD5", 80, 16,
     {"d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
      "8215ef0796a20bcaaae116d3876c664a", "03dd8807a93175fb062dfb55dc7d359c"},
     "457ee5c3ce59ab7aeed5cfe2067a54fa",
     "f0b3d5e647376a40206ab254c9fcb1ab"},
    {1, "SHA1", 340, 20,
     {"da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d",
      "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "a49b2446a02c645bf419f995b67091253a04a259"},
     "3cee25f6e0201dea4321e7634ea257495ed97a69",
     "80d60e728a56efef9acefcdd7baf7e9ac48be406"},
    {2, "SHA224", 288, 28,
     {"d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
      "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
      "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
      "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3"},
     "f3959178079c83cb318458b0985f047296142b3e87d822bcf2195963",
     "b197a4e73720b65740e3b7371cbbc03575350462132cd6d014c49d53"},
    {3, "SHA256", 288, 32,
     {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
      "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
     "0171e074f0f495ce9c204306addddc35179990df66ff0096bb0bb1c0b576a05c",
     "ec68f08cbece689aa5d60aee50fca99b205dca7276b8abef723eeaaf3777a5a4"},
    {4, "SHA384", 704, 48,
     {"38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
      "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
      "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
      "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
     "0887ff913b79f96178aa36171023db1661ac2a54aa16f568bbba0bbc6641ba3acaf2bfb7e324104325ad121f267738db",
     "105b5c69e5b7fa0a10532ae7e214b623552429604f43c7fdfa7bb6ba667b1fd4d6c3f460cc3f520da47f516efac313d2"},
    {5, "SHA512", 704, 64,
     {"cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
      "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445",
      "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
     "bdb5bc2dc35b779ed2584b6d90a7e9fc06a600774c9d36e484eefbc1ffbf3bb36f45ad62edf3aba2b32bbc99fae339895cb16410191965c4b4b73b63667a5da8",
     "27e4f81022747e406b78cba25c884a03b8dc959f2ca03e3479206a765c21443422d21ba5f0c16dbdbeda4f7f34da76671aa830fb750aa7fb438f082e0ca2d9b1"},
    {6, "SHA512-224", 704, 28,
     {"6ed0dd02806fa89e25de060c19d3ac86cabb87d6a0ddd05c333b84f4",
      "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa",
      "e5302d6d54bb242275d1e7622d68df6eb02dedd13f564c13dbda2174",
      "23fec5bb94d60b23308192640b0c453335d664734fe40e7268674af9"},
     "dbf877e48168e7a6c25f856dfb3b9fbb16b89ce977e1a3d9cf7ab3f1", nullptr},
    {7, "SHA512-256", 704, 32,
     {"c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a",
      "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23",
      "bde8e1f9f19bb9fd3406c90ec6bc47bd36d8ada9f11880dbc8a22a7078b6a461",
      "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
     "9039328f61253fe7e60772abba5added3af4205981385198f2fb7013d928c7f5", nullptr},
};

// The order must match TypeCase::known, as KnownAnswers pairs them by index. The third message has
// 56 bytes and the fourth 112: with the 0x80 byte and the length field they need 65 bytes against
// a 64-byte block and 129 against a 128-byte block, so the padding spills into one more block.
const char* const kKnownMessages[4] = {
    "", "abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu"};

// One-shot digest through a lent context.
Bytes digestOf(int32_t type, const void* data, size_t n) {
  // The type must be one from the table: for others the size functions return -1, which would turn
  // into a huge vector size and throw.
  Bytes ctx(kvx_qnl_MessageDigest_getBufferSize(type));
  Bytes out(kvx_qnl_MessageDigest_getDigestSize(type));
  // The env may be null here because the context memory is supplied. EXPECT is used rather than
  // ASSERT, since ASSERT returns without a value and does not compile in a function that returns
  // Bytes.
  EXPECT_EQ(kvx_qnl_MessageDigest_getDigest(nullptr, ctx.data(), type, out.data(),
                                            static_cast<uint32_t>(out.size()), data,
                                            static_cast<uint32_t>(n)),
            KVX_QNL_OK);
  return out;
}

// A record with a heap context, fed in the given chunk sizes.
Bytes chunkedDigest(Env* env, int32_t type, const Bytes& msg, const std::vector<size_t>& chunks) {
  // Feeds each chunk through update and leaves whatever remains to final. The chunks must not add
  // up to more than the message, or msg.size() - at would wrap. An empty list hands the whole
  // message to final; {k} with k equal to the length hands it nothing.
  MessageDigest md;
  kvx_qnl_construct_MessageDigest(&md, env);
  EXPECT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, type), KVX_QNL_OK);
  size_t at = 0;
  for (size_t c : chunks) {
    EXPECT_EQ(kvx_qnl_MessageDigest_update(&md, msg.data() + at, static_cast<uint32_t>(c)), KVX_QNL_OK);
    at += c;
  }
  Bytes out(kvx_qnl_MessageDigest_getDigestSize(type));
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out.data(), static_cast<uint32_t>(out.size()),
                                        msg.data() + at, static_cast<uint32_t>(msg.size() - at)),
            KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_OK);
  return out;
}

#if defined(KVX_TEST_HAVE_OPENSSL)
Bytes opensslDigest(const char* name, const void* data, size_t n) {
  const EVP_MD* md = EVP_get_digestbyname(name);
  EXPECT_NE(md, nullptr) << name;
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data, n, out.data(), &len, md, nullptr), 1);
  out.resize(len);
  return out;
}
#endif

// GoogleTest builds a new fixture object per test, so each test starts with an empty heap in buf_.
class DigestHeap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_Env(&env_, buf_, sizeof(buf_)), KVX_QNL_OK); }
  void TearDown() override {
    // This has to come before the destruct call, which empties the heap record: afterwards the
    // used size reads 0 even if a test left a context behind.
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
    EXPECT_EQ(kvx_qnl_destruct_Env(&env_), KVX_QNL_OK);
  }
  alignas(16) uint8_t buf_[16384];
  Env env_;
};

// ---- results ------------------------------------------------------------------------------

TEST(Digest, KnownAnswers) {
  for (const TypeCase& t : kTypes)
    for (int m = 0; m < 4; ++m)
      EXPECT_EQ(hex(digestOf(t.type, kKnownMessages[m], std::strlen(kKnownMessages[m]))), t.known[m])
          << t.name << " message " << m;
  uint8_t out[20];
  EXPECT_EQ(kvx_qnl_MessageDigest_MD5_128(out, "abc", 3), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 16), kTypes[0].known[1]);
  EXPECT_EQ(kvx_qnl_MessageDigest_SHA1_160(out, "abc", 3), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 20), kTypes[1].known[1]);
  // Null data with length 0 is the empty message, so the answer is known[0].
  EXPECT_EQ(kvx_qnl_MessageDigest_SHA1_160(out, nullptr, 0), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 20), kTypes[1].known[0]);
}

TEST(Digest, EveryLengthTo1100) {
  const Bytes msg = pattern(1100);
  for (const TypeCase& t : kTypes) {
    Bytes all;
    for (size_t n = 0; n <= msg.size(); ++n) {
      Bytes d = digestOf(t.type, msg.data(), n);
#if defined(KVX_TEST_HAVE_OPENSSL)
      // Names the first length that differs. Without OpenSSL just the combined digest below can
      // fail, and that tells the type but not the length.
      ASSERT_EQ(hex(d), hex(opensslDigest(t.name, msg.data(), n))) << t.name << " length " << n;
#endif
      all.insert(all.end(), d.begin(), d.end());
    }
    EXPECT_EQ(hex(digestOf(t.type, all.data(), all.size())), t.prefixes) << t.name;
  }
}

TEST_F(DigestHeap, ChunkingDoesNotChangeTheDigest) {
  std::mt19937 rng(20261231);
  for (const TypeCase& t : kTypes) {
    // Every split of the lengths around the padding boundaries of both block sizes.
    for (size_t n : {55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129}) {
      const Bytes msg = pattern(n);
      const std::string want = hex(digestOf(t.type, msg.data(), n));
      // k = 0 gives update no bytes, and k = n leaves none for final, so both empty cases are
      // covered for each length.
      for (size_t k = 0; k <= n; ++k)
        ASSERT_EQ(hex(chunkedDigest(&env_, t.type, msg, {k})), want) << t.name << " " << n << "/" << k;
    }
    // Random chunkings of random lengths.
    for (int trial = 0; trial < 40; ++trial) {
      const Bytes msg = pattern(rng() % 1101);
      std::vector<size_t> chunks;
      size_t left = msg.size();
      while (left > 0 && rng() % 8 != 0) {
        // About a third of the chunks have up to 299 bytes and can span several blocks. The others
        // have 0 to 19, so many of them end inside a block and must be buffered.
        size_t c = rng() % 3 == 0 ? rng() % 300 : rng() % 20;
        // Keeps the sum within the message, as chunkedDigest requires: with 12 bytes left, a draw
        // of 19 becomes 12.
        if (c > left) c = left;
        chunks.push_back(c);
        left -= c;
      }
      ASSERT_EQ(hex(chunkedDigest(&env_, t.type, msg, chunks)),
                hex(digestOf(t.type, msg.data(), msg.size()))) << t.name << " trial " << trial;
    }
  }
}

// Message lengths past 2^32 bytes, and past 2^64 bits for the 128-bit length field, reached by
// moving the byte count between two updates (the count only feeds the padding).
const uint64_t kLongCounts[] = {1ull << 32, 1ull << 61, ~0ull - 143};

// Digests msg as if skipped more bytes had gone by after its first 128, without feeding them. The
// message must have at least 128 bytes, or the length passed to final would wrap.
Bytes longCountDigest(int32_t type, const Bytes& msg, uint64_t skipped) {
  Bytes ctx(kvx_qnl_MessageDigest_getBufferSize(type));
  MessageDigest md;
  kvx_qnl_construct_MessageDigest(&md, nullptr);
  EXPECT_EQ(kvx_qnl_MessageDigest_init(&md, ctx.data(), type), KVX_QNL_OK);
  // 128 bytes are two blocks of 64 or one of 128, so no partial block is pending when the count is
  // moved.
  kvx_qnl_MessageDigest_update(&md, msg.data(), 128);
  md.count[0] += skipped;
  // An unsigned sum smaller than its addend has wrapped, which is a carry into the high word. The
  // listed counts do not wrap here: 128 + (2^64 - 144) is 2^64 - 16. The total passes 2^64 only
  // with the 72 bytes given to final, ending at 2^64 + 56.
  if (md.count[0] < skipped) ++md.count[1];
  Bytes out(kvx_qnl_MessageDigest_getDigestSize(type));
  kvx_qnl_MessageDigest_final(&md, out.data(), static_cast<uint32_t>(out.size()), msg.data() + 128,
                              static_cast<uint32_t>(msg.size() - 128));
  kvx_qnl_destruct_MessageDigest(&md);
  return out;
}

#if defined(KVX_TEST_HAVE_OPENSSL)
// The same through OpenSSL's own contexts, whose bit counters are set to the same total.
template <typename Ctx, typename Word>
Bytes opensslLongCount(int (*init)(Ctx*), int (*update)(Ctx*, const void*, size_t),
                       int (*final)(unsigned char*, Ctx*), size_t digestBytes, const Bytes& msg,
                       uint64_t skipped) {
  Ctx c;
  init(&c);
  update(&c, msg.data(), 128);
  // Needs 128 bits: for 2^61 skipped bytes the total is 2^64 + 1024 bits. The counters are set
  // after the first update, since that call adds its own 1024 bits, and before the second, which
  // adds 576 more.
  unsigned __int128 bits = (static_cast<unsigned __int128>(128) + skipped) * 8;
  // Splits the total into two words of the context's width. With 2^32 skipped bytes and 32-bit
  // words, 2^35 + 1024 bits give Nl = 1024 and Nh = 8. Bits beyond both words are dropped, which
  // leaves the count modulo 2^64 for those types.
  c.Nl = static_cast<Word>(bits);
  c.Nh = static_cast<Word>(bits >> (8 * sizeof(Word)));
  update(&c, msg.data() + 128, msg.size() - 128);
  Bytes out(digestBytes);
  final(out.data(), &c);
  return out;
}

// Picks the OpenSSL context and counter word for a type. SHA224 shares the context of SHA256, and
// SHA384 that of SHA512, so the digest size is passed separately. Word cannot be deduced from the
// arguments, hence the explicit template lists.
Bytes opensslLongCount(int32_t type, const Bytes& msg, uint64_t skipped) {
  switch (type) {
    case 0: return opensslLongCount<MD5_CTX, MD5_LONG>(MD5_Init, MD5_Update, MD5_Final, 16, msg, skipped);
    case 1: return opensslLongCount<SHA_CTX, SHA_LONG>(SHA1_Init, SHA1_Update, SHA1_Final, 20, msg, skipped);
    case 2: return opensslLongCount<SHA256_CTX, SHA_LONG>(SHA224_Init, SHA224_Update, SHA224_Final, 28, msg, skipped);
    case 3: return opensslLongCount<SHA256_CTX, SHA_LONG>(SHA256_Init, SHA256_Update, SHA256_Final, 32, msg, skipped);
    case 4: return opensslLongCount<SHA512_CTX, SHA_LONG64>(SHA384_Init, SHA384_Update, SHA384_Final, 48, msg, skipped);
    // Reached with type 5 alone, because the caller skips types 6 and 7, whose longCounts is null.
    default: return opensslLongCount<SHA512_CTX, SHA_LONG64>(SHA512_Init, SHA512_Update, SHA512_Final, 64, msg, skipped);
  }
}
#endif

TEST(Digest, LengthsCountPast32And64Bits) {
  const Bytes msg = pattern(200);
  for (const TypeCase& t : kTypes) {
    if (t.longCounts == nullptr) continue;  // the truncated SHA-512 types share SHA-512's code
    Bytes all;
    for (uint64_t skipped : kLongCounts) {
      Bytes d = longCountDigest(t.type, msg, skipped);
      // The check is limited to 2^32 because 2^61 bytes are 2^64 bits: a 64-bit length field comes
      // back to the same value, and MD5 to SHA256 then give the plain digest of msg again.
      if (skipped == 1ull << 32) {
        EXPECT_NE(d, digestOf(t.type, msg.data(), msg.size())) << t.name;
      }
#if defined(KVX_TEST_HAVE_OPENSSL)
      EXPECT_EQ(hex(d), hex(opensslLongCount(t.type, msg, skipped))) << t.name << " +" << skipped;
#endif
      all.insert(all.end(), d.begin(), d.end());
    }
    EXPECT_EQ(hex(digestOf(t.type, all.data(), all.size())), t.longCounts) << t.name;
  }
}

// ---- record -------------------------------------------------------------------------------

TEST(Digest, SizesAndTypesOutsideTheTable) {
  for (const TypeCase& t : kTypes) {
    EXPECT_EQ(kvx_qnl_MessageDigest_getBufferSize(t.type), static_cast<int32_t>(t.contextBytes));
    EXPECT_EQ(kvx_qnl_MessageDigest_getDigestSize(t.type), static_cast<int32_t>(t.digestBytes));
  }
  for (int32_t bad : {8, 9, -1, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(kvx_qnl_MessageDigest_getBufferSize(bad), -1) << bad;
    EXPECT_EQ(kvx_qnl_MessageDigest_getDigestSize(bad), -1) << bad;
  }
}

TEST_F(DigestHeap, BadTypeIsRefusedAndTakesNothing) {
  MessageDigest md;
  ASSERT_EQ(kvx_qnl_construct_MessageDigest(&md, &env_), KVX_QNL_OK);
  // Takes a valid context first, so that the first refused init below also has one to give back.
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_SHA256), KVX_QNL_OK);
  for (int32_t bad : {8, -1, INT32_MIN}) {
    EXPECT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, bad), KVX_QNL_ERROR_UNSUPPORTED) << bad;
    EXPECT_EQ(md.context, nullptr);
    EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
    EXPECT_EQ(kvx_qnl_MessageDigest_update(&md, "x", 1), KVX_QNL_ERROR_STATE);
  }
  uint8_t out[64];
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(kvx_qnl_MessageDigest_getDigest(&env_, nullptr, 8, out, 64, "abc", 3),
            KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_OK);
}

TEST_F(DigestHeap, FinalWritesAPrefixAndResets) {
  MessageDigest md;
  kvx_qnl_construct_MessageDigest(&md, &env_);
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_SHA256), KVX_QNL_OK);
  uint8_t out[40];
  std::memset(out, 0xEE, sizeof(out));
  kvx_qnl_MessageDigest_update(&md, "ab", 2);
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out, 4, "c", 1), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 4), std::string(kTypes[3].known[1]).substr(0, 8));
  EXPECT_EQ(out[4], 0xEE);
  // Out null or outLength 0: nothing written, still reset.
  kvx_qnl_MessageDigest_update(&md, "zzz", 3);
  // Were "zzz" or "q" still in the record, the full "abc" digest checked further down would come
  // out wrong.
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, nullptr, 32, "q", 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out, 0, "abc", 3), KVX_QNL_OK);
  EXPECT_EQ(out[4], 0xEE);
  // A length past the digest writes the digest only.
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out, sizeof(out), "abc", 3), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 32), kTypes[3].known[1]);
  EXPECT_EQ(out[32], 0xEE);
  // reset drops what was absorbed.
  kvx_qnl_MessageDigest_update(&md, "junk", 4);
  EXPECT_EQ(kvx_qnl_MessageDigest_reset(&md), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out, 32, "abc", 3), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 32), kTypes[3].known[1]);
  // Null data or zero length absorbs nothing.
  EXPECT_EQ(kvx_qnl_MessageDigest_update(&md, nullptr, 5), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_MessageDigest_update(&md, "x", 0), KVX_QNL_OK);
  // The null pointer outweighs the length of 7, so the message is empty and the result is
  // known[0].
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, out, 32, nullptr, 7), KVX_QNL_OK);
  EXPECT_EQ(hex(out, 32), kTypes[3].known[0]);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_OK);
}

TEST_F(DigestHeap, HeapAndLentContexts) {
  MessageDigest md;
  kvx_qnl_construct_MessageDigest(&md, &env_);
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_SHA512), KVX_QNL_OK);
  const uint32_t oneContext = kvx_qnl_Heap2_getUsedSize(&env_.heap);
  EXPECT_GE(oneContext, 704u);
  // A second init frees the first context before taking the next.
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_SHA512), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), oneContext);
  // A lent context, at every alignment: the owned one is released, the lent one never freed.
  alignas(16) uint8_t lent[704 + 16];
  // The 16 spare bytes leave room for the largest context at the last offset: 15 + 704 is 719 of
  // 720.
  for (size_t offset = 0; offset < 16; ++offset) {
    for (const TypeCase& t : kTypes) {
      ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, lent + offset, t.type), KVX_QNL_OK);
      EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env_.heap), 0u);
      uint8_t out[64];
      ASSERT_EQ(kvx_qnl_MessageDigest_final(&md, out, 64, kKnownMessages[3],
                                            static_cast<uint32_t>(std::strlen(kKnownMessages[3]))),
                KVX_QNL_OK);
      EXPECT_EQ(hex(out, t.digestBytes), t.known[3]) << t.name << " at offset " << offset;
    }
  }
  // recycle drops the context but keeps env, so the record can be initialised again; destruct,
  // below, clears env as well.
  EXPECT_EQ(kvx_qnl_MessageDigest_recycle(&md), KVX_QNL_OK);
  EXPECT_EQ(md.context, nullptr);
  EXPECT_EQ(md.env, &env_);
  EXPECT_EQ(kvx_qnl_MessageDigest_final(&md, nullptr, 0, nullptr, 0), KVX_QNL_ERROR_STATE);
  // recycle and destruct of a lent context leave the heap alone.
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, lent, KVX_QNL_DIGEST_MD5), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_OK);
  EXPECT_EQ(md.env, nullptr);
}

TEST_F(DigestHeap, FailuresAreReported) {
  MessageDigest md;
  // A null record is an argument error; a record without a context, further down, is a state
  // error.
  EXPECT_EQ(kvx_qnl_construct_MessageDigest(nullptr, &env_), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_init(nullptr, nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_reset(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_update(nullptr, "a", 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_final(nullptr, nullptr, 0, nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_MD5_128(nullptr, "a", 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_MessageDigest_SHA1_160(nullptr, "a", 1), KVX_QNL_ERROR_ARGUMENT);

  kvx_qnl_construct_MessageDigest(&md, &env_);
  EXPECT_EQ(kvx_qnl_MessageDigest_reset(&md), KVX_QNL_ERROR_STATE);

  // Heap exhausted: init and the one-shot form say so, and write nothing.
  void* hog = kvx_qnl_Heap2_malloc(&env_, kvx_qnl_Heap2_getFreeSize(&env_.heap) - 600);
  // The hog leaves a little under 600 bytes: too few for the 704 of SHA384 and SHA512, enough for
  // the 340 of SHA1.
  ASSERT_NE(hog, nullptr);
  EXPECT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_SHA384), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(md.context, nullptr);
  uint8_t out[64];
  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(kvx_qnl_MessageDigest_getDigest(&env_, nullptr, KVX_QNL_DIGEST_SHA512, out, 64, "abc", 3),
            KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(out[0], 0xEE);
  // With neither an env nor a context there is nowhere to take memory from, which counts as a
  // memory error too.
  EXPECT_EQ(kvx_qnl_MessageDigest_getDigest(nullptr, nullptr, KVX_QNL_DIGEST_MD5, out, 64, "abc", 3),
            KVX_QNL_ERROR_MEMORY);
  // The smaller contexts still fit.
  EXPECT_EQ(kvx_qnl_MessageDigest_getDigest(&env_, nullptr, KVX_QNL_DIGEST_SHA1, out, 64, "abc", 3),
            KVX_QNL_OK);
  EXPECT_EQ(hex(out, 20), kTypes[1].known[1]);
  EXPECT_EQ(kvx_qnl_Heap2_free(&env_, hog), KVX_QNL_OK);

  // A free that fails is returned, and the record keeps its context.
  ASSERT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_MD5), KVX_QNL_OK);
  uint8_t* owned = md.context;
  alignas(16) uint8_t foreign[80];
  md.context = foreign;
  // The heap refuses an address it did not hand out. recycle, init and destruct each pass that
  // error on and leave context in place, so the caller still holds the pointer.
  EXPECT_EQ(kvx_qnl_MessageDigest_recycle(&md), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_MessageDigest_init(&md, nullptr, KVX_QNL_DIGEST_MD5), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(md.context, foreign);
  // Puts the real block back, so destruct can free it and TearDown finds the heap empty.
  md.context = owned;
  EXPECT_EQ(kvx_qnl_destruct_MessageDigest(&md), KVX_QNL_OK);
}

}  // namespace
