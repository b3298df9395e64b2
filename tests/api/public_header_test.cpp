/*
 * Compares the sizes and pitch0 offset that a C translation unit reports for the public image
 * records with the values C++ computes here.
 */
#include "api/kavex_quarnel.h"

#include <gtest/gtest.h>

#include <cstddef>

extern "C" size_t kvx_test_c_sizeof_ImageData(void);
extern "C" size_t kvx_test_c_sizeof_ImageDataEx(void);
extern "C" size_t kvx_test_c_offsetof_pitch0(void);

namespace {

// C and C++ callers see the same records.
TEST(PublicHeader, RecordsAgreeBetweenCAndCpp) {
  EXPECT_EQ(kvx_test_c_sizeof_ImageData(), sizeof(ImageData));
  EXPECT_EQ(kvx_test_c_sizeof_ImageDataEx(), sizeof(ImageDataEx));
  EXPECT_EQ(kvx_test_c_offsetof_pitch0(), offsetof(ImageDataEx, pitch0));
  // The plane pointers sit at the same offsets in both records.
  EXPECT_EQ(offsetof(ImageDataEx, p0), offsetof(ImageData, p0));
  EXPECT_EQ(offsetof(ImageDataEx, p2), offsetof(ImageData, p2));
#if defined(__arm__)
  // With 4-byte words, pitch0 at byte 20 starts exactly where ImageData ends, leaving 12 bytes.
  EXPECT_EQ(sizeof(ImageData), 5 * 4u);
  EXPECT_EQ(sizeof(ImageDataEx), 8 * 4u);
  EXPECT_EQ(offsetof(ImageDataEx, pitch0), 5 * 4u);
#endif
}

}  // namespace
