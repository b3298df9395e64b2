// MessageDigest: MD5 (RFC 1321) and SHA-1, SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/224 and
// SHA-512/256 (FIPS 180-4) over byte strings. The state lives in a context buffer taken from the
// Env heap or lent by the caller (any alignment).
#ifndef KVX_QNL_BASE_DIGEST_H
#define KVX_QNL_BASE_DIGEST_H

#include <stdint.h>

#include "base/env.h"

// Digest type codes.
#define KVX_QNL_DIGEST_MD5         0
#define KVX_QNL_DIGEST_SHA1        1
#define KVX_QNL_DIGEST_SHA224      2
#define KVX_QNL_DIGEST_SHA256      3
#define KVX_QNL_DIGEST_SHA384      4
#define KVX_QNL_DIGEST_SHA512      5
#define KVX_QNL_DIGEST_SHA512_224  6
#define KVX_QNL_DIGEST_SHA512_256  7
#define KVX_QNL_DIGEST_TYPES       8

// Largest digest, in bytes (SHA-512).
#define KVX_QNL_DIGEST_MAX_BYTES   64

struct MessageDigest;

typedef KvxResult (*MessageDigestResetFn)(MessageDigest* md);
typedef KvxResult (*MessageDigestUpdateFn)(MessageDigest* md, const void* data, uint32_t length);
typedef KvxResult (*MessageDigestFinalFn)(MessageDigest* md, uint8_t* out, uint32_t outLength,
                                          const void* data, uint32_t length);

struct MessageDigest {
  Env* env;
  uint8_t* context;        // state words, then the block buffer / message schedule
  const void* initial;     // the type's initial hash values
  MessageDigestResetFn reset;
  MessageDigestUpdateFn update;
  MessageDigestFinalFn final;
  uint64_t count[2];       // message bytes absorbed, low and high words of a 128-bit count
  uint32_t pending;        // bytes waiting in the block buffer
  uint32_t lent;           // 1 when the context buffer belongs to the caller
};

// Context buffer bytes of a type, or -1 for a type outside 0..7.
KVX_API int32_t kvx_qnl_MessageDigest_getBufferSize(int32_t type);
// Digest bytes of a type, or -1 for a type outside 0..7.
KVX_API int32_t kvx_qnl_MessageDigest_getDigestSize(int32_t type);

KVX_API KvxResult kvx_qnl_construct_MessageDigest(MessageDigest* md, Env* env);
KVX_API KvxResult kvx_qnl_destruct_MessageDigest(MessageDigest* md);
// Prepares a digest of `type`; `buffer` (at least getBufferSize bytes, any alignment) is used
// when non-null, else the context comes from the Env heap.
KVX_API KvxResult kvx_qnl_MessageDigest_init(MessageDigest* md, void* buffer, int32_t type);
KVX_API KvxResult kvx_qnl_MessageDigest_recycle(MessageDigest* md);

// Calls of the record's slots; 0x80000002 before a successful init.
KVX_API KvxResult kvx_qnl_MessageDigest_reset(MessageDigest* md);
KVX_API KvxResult kvx_qnl_MessageDigest_update(MessageDigest* md, const void* data, uint32_t length);
// Absorbs the last bytes, writes min(outLength, digest bytes) bytes to out and resets.
KVX_API KvxResult kvx_qnl_MessageDigest_final(MessageDigest* md, uint8_t* out, uint32_t outLength,
                                               const void* data, uint32_t length);

// One-shot digest with a temporary record.
KVX_API KvxResult kvx_qnl_MessageDigest_getDigest(Env* env, void* buffer, int32_t type, uint8_t* out,
                                                  uint32_t outLength, const void* data,
                                                  uint32_t length);
// One-shot MD5 (16 bytes) and SHA-1 (20 bytes) with the context on the stack.
KVX_API KvxResult kvx_qnl_MessageDigest_MD5_128(uint8_t* out, const void* data, uint32_t length);
KVX_API KvxResult kvx_qnl_MessageDigest_SHA1_160(uint8_t* out, const void* data, uint32_t length);

#endif
