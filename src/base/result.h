// Result codes shared by every module, and the export marker for the C interface.
#ifndef KVX_QNL_BASE_RESULT_H
#define KVX_QNL_BASE_RESULT_H

#include <stdint.h>

typedef uint32_t KvxResult;

// Success is 0; failures have the top bit set and combine with bitwise or.
#define KVX_QNL_OK                 0x00000000u
#define KVX_QNL_ERROR_FAILED       0x80000000u  // failed or singular
#define KVX_QNL_ERROR_ARGUMENT     0x80000001u  // bad argument
#define KVX_QNL_ERROR_STATE        0x80000002u  // wrong state or not initialised
#define KVX_QNL_ERROR_MEMORY       0x80000004u  // out of memory
#define KVX_QNL_ERROR_UNSUPPORTED  0x80000010u  // unsupported value, format or mode
#define KVX_QNL_ERROR_TIMEOUT      0x80000080u  // timed out
#define KVX_QNL_ERROR_SYSTEM       0xC0000000u  // system call failed

#define KVX_QNL_FAILED(r) (((r) & 0x80000000u) != 0)

// Functions of the library's C interface: exported under their plain names.
#ifdef __cplusplus
#define KVX_API extern "C" __attribute__((visibility("default")))
#else
#define KVX_API __attribute__((visibility("default")))
#endif

#endif
