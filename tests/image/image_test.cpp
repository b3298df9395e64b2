/*
 * Exercises the image record through its whole life: construction, giving it owned or
 * caller-supplied planes, cutting views out of it, copying whole or partial pixels, and
 * destruction. Tests built on the fixture share one Env whose heap lives in a private buffer, so a
 * change in the used size shows when a block is taken or freed. The recurring rule is ownership:
 * an image with external 0 holds one heap block containing all its planes, while external 1 means
 * it only points at pixels. Views and plane layouts are checked against tables of offsets worked
 * out by hand, and copies against byte patterns and filler that reveal a stray write. Refused
 * calls are also checked for leaving records and heap usage as they were.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so heap usage starts from zero each time
// and no block carries over from another test. Images made here keep a pointer to env and must not
// outlive the fixture.
struct ImageTest : ::testing::Test {
  void SetUp() override {
    // The buffer has to exist before the Env is constructed over it, and has to stay until
    // TearDown has destructed that Env. The unique_ptr releases it only when the fixture object
    // itself is destroyed.
    buf.reset(new uint8_t[kHeap]);
    ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.get(), kHeap), KVX_QNL_OK);
  }
  void TearDown() override { EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK); }
  // The figure includes block headers and rounding, not just pixel bytes: a 54-byte image reads as
  // 64. Tests therefore compare it with zero, with an earlier reading, or with a difference whose
  // rounding cancels out.
  uint32_t used() { return kvx_qnl_Heap2_getUsedSize(&env.heap); }
  Image fresh() {
    Image img;
    kvx_qnl_construct_Image(&img, &env);
    // Returning by value works because the record refers to env and to plane memory, not to its
    // own address.
    return img;
  }
  // An owned image whose every byte of every plane holds a position-dependent value.
  Image owned(int32_t w, int32_t h, uint32_t fmt, uint8_t seed = 1) {
    Image img = fresh();
    // EXPECT is needed here because the ASSERT macros return without a value, which does not
    // compile in a function returning Image. A failed init is thus reported, but the code carries
    // on.
    EXPECT_EQ(kvx_qnl_Image_init(&img, w, h, nullptr, fmt), KVX_QNL_OK);
    int32_t total = kvx_qnl_Image_getSize(w, h, fmt, KVX_QNL_SIZE_TOTAL);
    // One loop from p0 reaches the other planes too, since they follow in the same block.
    // Multiplying by 7 alone would repeat after 256 bytes; the i / 251 term breaks that. With seed
    // 1, byte 0 is 1, while byte 256 is 1 + 1792 + 1 = 1794, which is 2 modulo 256.
    for (int32_t i = 0; i < total; ++i) img.p0[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return img;
  }
  // 2,097,152 bytes: enough for a 640 x 480 image of format 27 at 460,800 bytes, but far too
  // little for the 24,000,000 bytes that the allocation failure test asks for.
  static constexpr uint32_t kHeap = 2u << 20;
  std::unique_ptr<uint8_t[]> buf;
  Env env;
};

// Lets loops index planes by number. An index other than 0 or 1 selects the third plane, so
// callers keep k within 0 to 2.
uint8_t* plane(const Image& img, int k) { return k == 0 ? img.p0 : k == 1 ? img.p1 : img.p2; }
int32_t pitch(const Image& img, int k) {
  return k == 0 ? img.pitch0 : k == 1 ? img.pitch1 : img.pitch2;
}

// A caller's plane record of exactly n pointers followed by n pitches.
std::vector<uint8_t> planeRecord(int n, uint8_t* const* ptrs, const int32_t* pitches) {
  // The size is exact, without the tail padding a struct could have. With 8-byte pointers, three
  // planes take 3 x 12 = 36 bytes, so a reader that assumes a larger record runs past the
  // allocation, which AddressSanitizer reports.
  std::vector<uint8_t> rec(n * (sizeof(uint8_t*) + sizeof(int32_t)));
  std::memcpy(rec.data(), ptrs, n * sizeof(uint8_t*));
  std::memcpy(rec.data() + n * sizeof(uint8_t*), pitches, n * sizeof(int32_t));
  return rec;
}

TEST(ImageRecord, WordCounts) {
#if defined(__arm__)
  // 44 bytes are eleven 4-byte words, which holds only where pointers are 4 bytes wide. The same
  // reasoning gives 8 bytes for one pointer and one pitch, and 24 for three of each.
  EXPECT_EQ(sizeof(Image), 44u);
  EXPECT_EQ(sizeof(Rectangle), 16u);
  EXPECT_EQ(sizeof(ImagePlanes1), 8u);
  EXPECT_EQ(sizeof(ImagePlanes3), 24u);
#else
  GTEST_SKIP() << "word counts hold for the 32-bit build";
#endif
}

TEST_F(ImageTest, ConstructAndDestruct) {
  EXPECT_EQ(kvx_qnl_construct_Image(nullptr, &env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Image(nullptr), KVX_QNL_ERROR_ARGUMENT);
  Image img;
  // The record starts out as garbage so that a field which construction fails to set cannot pass
  // by happening to be zero.
  std::memset(&img, 0xA5, sizeof(img));
  ASSERT_EQ(kvx_qnl_construct_Image(&img, &env), KVX_QNL_OK);
  EXPECT_EQ(img.heap, &env);
  EXPECT_EQ(img.p0, nullptr);
  // The OR is zero only if each of the six fields is zero, so one check covers them all.
  EXPECT_EQ(img.width | img.height | img.external | img.pitch0 | img.pitch1 | img.pitch2, 0);
  ASSERT_EQ(kvx_qnl_Image_init(&img, 16, 8, nullptr, 26), KVX_QNL_OK);
  EXPECT_GT(used(), 0u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  EXPECT_EQ(used(), 0u);
  Image zero;
  std::memset(&zero, 0, sizeof(zero));
  // A byte comparison also covers fields that have no check of their own here. The heap pointer is
  // among them, so the record has to be constructed again before it can own pixels.
  EXPECT_EQ(std::memcmp(&img, &zero, sizeof(img)), 0) << "every word, the heap included";
}

TEST_F(ImageTest, InitLaysPlanesOutInOneBlock) {
  Image img = fresh();
  // The odd size is rounded up to whole 2 x 2 groups: luma is 6 x 6 = 36 bytes and each chroma
  // plane 3 x 3 = 9, giving 54 in all. The planes follow each other without gaps, hence the
  // offsets 36 and 36 + 9.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 5, 5, nullptr, 26), KVX_QNL_OK);
  EXPECT_EQ(img.external, 0);
  EXPECT_EQ(used(), 64u) << "54 bytes and the block header, rounded to 16";
  EXPECT_EQ(img.p1, img.p0 + 36);
  EXPECT_EQ(img.p2, img.p1 + 9);
  EXPECT_EQ(img.pitch0, 6);
  EXPECT_EQ(img.pitch1, 3);
  EXPECT_EQ(img.pitch2, 3);
  std::memset(img.p0, 1, 54);  // the whole block is the image's (ASan checks the extent)
  ASSERT_EQ(kvx_qnl_Image_init(&img, 8, 4, nullptr, 27), KVX_QNL_OK);
  EXPECT_EQ(img.p1, img.p0 + 32);
  EXPECT_EQ(img.p2, nullptr);
  EXPECT_EQ(img.pitch2, 0);
  // The same record goes from three planes to two and then to one. Pointers and pitches that the
  // new format does not use must be cleared, or later code would find a plane from the previous
  // layout.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 8, 4, nullptr, 60), KVX_QNL_OK);
  EXPECT_EQ(img.p1, nullptr);
  EXPECT_EQ(img.pitch1, 0);
  // An empty image has no block but keeps its minimum pitch.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 5, 0, nullptr, 26), KVX_QNL_OK);
  EXPECT_EQ(used(), 0u);
  EXPECT_EQ(img.p0, nullptr);
  EXPECT_EQ(img.p1, nullptr);
  EXPECT_EQ(img.pitch0, 6);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
}

TEST_F(ImageTest, ReinitKeepsTheBlockWhenTheTotalIsUnchanged) {
  Image img = fresh();
  ASSERT_EQ(kvx_qnl_Image_init(&img, 640, 480, nullptr, 27), KVX_QNL_OK);
  uint8_t* block = img.p0;
  // The peak is recorded as well as the current use, because a block taken and given back within a
  // call would leave the current use unchanged but could raise the peak.
  uint32_t u = used(), peak = kvx_qnl_Heap2_getMaxUsedSize(&env.heap);
  img.p0[0] = 42;
  // With null plane data, the variant that takes pitches behaves like the plain one: the image
  // owns its pixels, and an equal total keeps the block.
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&img, 640, 480, nullptr, 27), KVX_QNL_OK);
  EXPECT_EQ(img.p0, block);
  // Swapping width and height keeps the total at 460,800 bytes, so the block stays, yet the layout
  // changes: the pitch falls from 640 to 480 while the second plane still starts at 307,200.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 480, 640, nullptr, 27), KVX_QNL_OK);  // same total
  EXPECT_EQ(img.p0, block);
  EXPECT_EQ(img.p1, block + 480 * 640);
  EXPECT_EQ(img.pitch0, 480);
  EXPECT_EQ(img.p0[0], 42) << "contents kept";
  EXPECT_EQ(used(), u);
  EXPECT_EQ(kvx_qnl_Heap2_getMaxUsedSize(&env.heap), peak) << "nothing allocated meanwhile";
  ASSERT_EQ(kvx_qnl_Image_init(&img, 640, 482, nullptr, 27), KVX_QNL_OK);
  // Two more luma rows add 1280 bytes and one more chroma row adds 640, together 1920. That is a
  // multiple of 16, so rounding the block size does not disturb the difference.
  EXPECT_EQ(used() - u, 640u * 3) << "the old block freed, a larger one taken";
  // Freed before the new one is taken, so the first fit is the same address.
  EXPECT_EQ(img.p0, block);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  EXPECT_EQ(used(), 0u);
}

TEST_F(ImageTest, InitWrapsCallerPlanes) {
  std::vector<uint8_t> pixels(4 * 3);
  Image img = fresh();
  // For a one-plane format the data argument is the pixel pointer itself; for formats with more
  // planes it is an array of plane pointers.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 4, 3, pixels.data(), 60), KVX_QNL_OK);
  EXPECT_EQ(img.external, 1);
  EXPECT_EQ(img.p0, pixels.data());
  EXPECT_EQ(img.pitch0, 4);
  EXPECT_EQ(used(), 0u);
  // Two-plane formats read exactly two pointers from the array.
  std::vector<uint8_t> y(6 * 4), uv(6 * 2);
  // The array is a heap allocation of exactly two pointers, so that reading a third would go past
  // its end, where AddressSanitizer can see it.
  std::unique_ptr<uint8_t*[]> two(new uint8_t*[2]{y.data(), uv.data()});
  ASSERT_EQ(kvx_qnl_Image_init(&img, 5, 3, two.get(), 27), KVX_QNL_OK);
  EXPECT_EQ(img.p0, y.data());
  EXPECT_EQ(img.p1, uv.data());
  EXPECT_EQ(img.p2, nullptr);
  EXPECT_EQ(img.pitch0, 6);
  EXPECT_EQ(img.pitch1, 6);
  std::unique_ptr<uint8_t*[]> three(new uint8_t*[3]{y.data(), uv.data(), pixels.data()});
  ASSERT_EQ(kvx_qnl_Image_init(&img, 5, 3, three.get(), 26), KVX_QNL_OK);
  EXPECT_EQ(img.p2, pixels.data());
  EXPECT_EQ(img.pitch2, 3);
  // An owned image that becomes a wrapper frees its block.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 8, 8, nullptr, 60), KVX_QNL_OK);
  EXPECT_GT(used(), 0u);
  ASSERT_EQ(kvx_qnl_Image_init(&img, 4, 3, pixels.data(), 60), KVX_QNL_OK);
  EXPECT_EQ(used(), 0u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  EXPECT_EQ(pixels.size(), 12u);
}

// The caller's plane record holds as many pointers and pitches as the format has planes and
// nothing more: each is passed in a heap block of exactly that size.
TEST_F(ImageTest, InitWithPitchReadsOnlyThePlanesOfTheFormat) {
  // One-byte arrays suffice for a 10 x 10 image because wrapping only stores the addresses and
  // pitches. If init read or wrote pixels it would leave these arrays.
  uint8_t a[1], b[1], c[1];
  uint8_t* ptrs[3] = {a, b, c};
  const int32_t pitches[3] = {100, 60, 40};
  for (uint32_t fmt : {60u, 27u, 26u}) {
    int n = fmt == 60 ? 1 : fmt == 27 ? 2 : 3;
    std::vector<uint8_t> rec = planeRecord(n, ptrs, pitches);
    Image img = fresh();
    ASSERT_EQ(kvx_qnl_Image_initWithPitch(&img, 10, 10, rec.data(), fmt), KVX_QNL_OK);
    EXPECT_EQ(img.external, 1);
    for (int k = 0; k < 3; ++k) {
      // Planes beyond the format's count must come out as null with pitch 0, rather than keeping
      // whatever follows the record.
      EXPECT_EQ(plane(img, k), k < n ? ptrs[k] : nullptr) << fmt << " plane " << k;
      EXPECT_EQ(pitch(img, k), k < n ? pitches[k] : 0) << fmt << " plane " << k;
    }
  }
  // The typed struct has the same order as the raw record, pointers first and then pitches. Its
  // pitch of 1024 is wider than the 640-byte row and must be stored unchanged instead of being
  // replaced by the minimum.
  ImagePlanes2 typed = {a, b, 1024, 1024};
  Image img = fresh();
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&img, 640, 480, &typed, 29), KVX_QNL_OK);
  EXPECT_EQ(img.pitch1, 1024);
}

TEST_F(ImageTest, InitRefusesBadArgumentsAndLeavesTheRecord) {
  Image img = owned(8, 8, 60);
  Image before = img;
  struct Case { int32_t w, h; uint32_t fmt; };
  // Sizes must be checked in wider arithmetic. At 4 bytes a pixel, 65536 x 65536 is 2^34, which
  // becomes 0 in 32 bits; 46341 squared is 2,147,488,281, just above INT32_MAX; and 65536 x 32768
  // is 2^31, one too many. The last case multiplies INT_MAX by 12 bytes a pixel.
  const Case cases[] = {{-1, 8, 60}, {8, -1, 60}, {8, 8, 72}, {INT_MIN, 1, 26},
                        // totals beyond INT32_MAX: once wrapped to small blocks
                        {65536, 65536, 4}, {46341, 46341, 60}, {65536, 32768, 60},
                        {INT_MAX, 1, 63}};
  for (const Case& c : cases) {
    EXPECT_EQ(kvx_qnl_Image_init(&img, c.w, c.h, nullptr, c.fmt), KVX_QNL_ERROR_ARGUMENT)
        << c.w << "x" << c.h << " " << c.fmt;
    EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, c.w, c.h, nullptr, c.fmt),
              KVX_QNL_ERROR_ARGUMENT);
    uint8_t px[4];
    // The size is refused even when the caller supplies the pixels. Under format 26 the data would
    // be read as three pointers, more than these four bytes can hold, so the refusal has to come
    // before the data is looked at.
    EXPECT_EQ(kvx_qnl_Image_init(&img, c.w, c.h, px, c.fmt), KVX_QNL_ERROR_ARGUMENT);
    // The image still owns its block at this point, so a refused call that altered the pointers or
    // freed the block would break the next case and the final destruct.
    EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
  }
  EXPECT_EQ(kvx_qnl_Image_init(nullptr, 8, 8, nullptr, 60), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_initWithPitch(nullptr, 8, 8, nullptr, 60), KVX_QNL_ERROR_ARGUMENT);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
}

// Wrapping planes that lie in the image's own block would free that block first and then point
// into freed memory: refused, with the record and its pixels kept, for both initialisers and
// for every plane that can lie in the block.
TEST_F(ImageTest, InitOverItsOwnBlockIsRefusedAndKeepsTheBlock) {
  Image img = owned(8, 8, 26);
  const Image before = img;
  const uint32_t u = used();
  uint8_t* own3[3] = {img.p0, img.p1, img.p2};
  // The first two entries are null and only the third lies in the block, so the overlap check has
  // to look at each plane and not stop at the first null.
  uint8_t* mid3[3] = {nullptr, nullptr, img.p2 + 3};
  uint8_t outside[4];
  uint8_t* mixed2[2] = {outside, img.p1};
  const ImagePlanes1 pitch1 = {img.p0 + 1, 8};
  const ImagePlanes3 pitch3 = {outside, outside, img.p2, 4, 4, 4};
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, which gives both
    // initialisers, with their different parameters, one common shape for the loop.
    KvxResult (*call)(Image*, const void*);
    const void* data;
  };
  // The cases vary where the overlap lies: at the start of the block, in its middle, or only in
  // the second or third plane. Some ask for a much smaller image than the block holds, since an
  // overlap matters whatever the requested size.
  const Case cases[] = {
      {"init UINT8 over p0", [](Image* i, const void* d) {
         return kvx_qnl_Image_init(i, 8, 8, const_cast<void*>(d), 60); }, before.p0},
      {"init UINT8 inside the block", [](Image* i, const void* d) {
         return kvx_qnl_Image_init(i, 2, 2, const_cast<void*>(d), 60); }, before.p1 + 5},
      {"init 4:2:0 over its planes", [](Image* i, const void* d) {
         return kvx_qnl_Image_init(i, 8, 8, const_cast<void*>(d), 26); }, own3},
      {"init 4:2:0 with V inside", [](Image* i, const void* d) {
         return kvx_qnl_Image_init(i, 8, 8, const_cast<void*>(d), 26); }, mid3},
      {"init NV12 with UV inside", [](Image* i, const void* d) {
         return kvx_qnl_Image_init(i, 2, 2, const_cast<void*>(d), 27); }, mixed2},
      {"initWithPitch one plane", [](Image* i, const void* d) {
         return kvx_qnl_Image_initWithPitch(i, 4, 4, d, 60); }, &pitch1},
      {"initWithPitch third plane", [](Image* i, const void* d) {
         return kvx_qnl_Image_initWithPitch(i, 4, 4, d, 26); }, &pitch3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(&img, c.data), KVX_QNL_ERROR_ARGUMENT) << c.what;
    EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0) << c.what;
    // An unchanged used size shows that the refusal came before the block was freed; comparing the
    // record alone would not reveal a free.
    EXPECT_EQ(used(), u) << c.what;
  }
  // Pixel 0 is still the image's own: writing it keeps the heap sound.
  img.p0[0] = 0xAB;
  EXPECT_EQ(kvx_qnl_Heap2_checks(&env.heap), 1);
  // Planes beside the block are wrapped as before, freeing it.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 2, 2, outside, 60), KVX_QNL_OK);
  EXPECT_EQ(used(), 0u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
}

TEST_F(ImageTest, FailedAllocationLeavesNoPlanePointingIntoTheFreedBlock) {
  Image img = owned(64, 64, 26);
  uint32_t u = used();
  // A positive reading makes the later check for zero meaningful: it then proves that the old
  // block really went back to the heap.
  ASSERT_GT(u, 0u);
  // Fits in 31 bits but not in the heap.
  EXPECT_EQ(kvx_qnl_Image_init(&img, 4000, 4000, nullptr, 26), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(used(), 0u) << "the old block was freed";
  EXPECT_EQ(img.p0, nullptr);
  EXPECT_EQ(img.p1, nullptr);
  EXPECT_EQ(img.p2, nullptr);
  // The old block is released before the new one is requested, so a failure cannot restore it.
  // Pointers and pitches are cleared instead, and a caller must look at the planes, not at the
  // width, to learn whether pixels exist.
  EXPECT_EQ(img.pitch0 | img.pitch1 | img.pitch2, 0);
  EXPECT_EQ(img.width, 64) << "size and format keep their old values";
  EXPECT_EQ(img.format, 26u);
  // 46340 squared is 2,147,395,600, which still fits in 31 bits. The size check therefore passes
  // and the heap refuses, giving the memory error, whereas one more pixel each way gives the
  // argument error.
  EXPECT_EQ(kvx_qnl_Image_init(&img, 46340, 46340, nullptr, 60), KVX_QNL_ERROR_MEMORY);
  // Usable afterwards.
  ASSERT_EQ(kvx_qnl_Image_init(&img, 64, 64, nullptr, 26), KVX_QNL_OK);
  EXPECT_EQ(used(), u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  // A record without a heap cannot own pixels.
  Image bare;
  kvx_qnl_construct_Image(&bare, nullptr);
  EXPECT_EQ(kvx_qnl_Image_init(&bare, 4, 4, nullptr, 60), KVX_QNL_ERROR_MEMORY);
  // A zero width needs no pixels, so the absence of a heap does not matter and init succeeds.
  EXPECT_EQ(kvx_qnl_Image_init(&bare, 0, 4, nullptr, 60), KVX_QNL_OK);
}

TEST_F(ImageTest, DestructOfAViewLeavesTheImageIntact) {
  Image img = owned(16, 16, 26);
  uint32_t u = used();
  Image view = fresh();
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &img, 2, 2, 4, 4), KVX_QNL_OK);
  // This flag is what makes destruct leave the pixels alone. The view still carries a heap
  // pointer, so without the flag it would look like an owner of memory that starts in the middle
  // of the block.
  EXPECT_EQ(view.external, 1);
  EXPECT_EQ(used(), u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&view), KVX_QNL_OK);
  EXPECT_EQ(view.heap, nullptr);
  EXPECT_EQ(used(), u);
  EXPECT_EQ(kvx_qnl_Heap2_checks(&env.heap), 1);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
}

// A source of fixed plane addresses and pitches, to read view offsets off.
struct Source {
  explicit Source(uint32_t fmt, int32_t w = 20, int32_t h = 14) : mem(3 * kPlane) {
    // The planes lie at fixed distances in one buffer. With three different pitches, a wrong
    // offset also tells which plane's pitch was used by mistake.
    uint8_t* ptrs[3] = {mem.data(), mem.data() + kPlane, mem.data() + 2 * kPlane};
    const int32_t pitches[3] = {1000, 300, 200};
    // No heap is needed because the planes are only wrapped. The image points into mem, so it is
    // usable only as long as this object lives.
    kvx_qnl_construct_Image(&img, nullptr);
    int n = kvx_qnl_ImageFormat_getPlaneCount(fmt);
    std::vector<uint8_t> rec = planeRecord(n, ptrs, pitches);
    // A format without planes gives an empty vector, whose data() may or may not be null, so null
    // is passed explicitly in that case.
    EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, n ? rec.data() : nullptr, fmt), KVX_QNL_OK);
  }
  // Fourteen rows at the largest pitch take 14,000 bytes, so plane 0 stays short of plane 1.
  static constexpr size_t kPlane = 16000;
  std::vector<uint8_t> mem;
  Image img;
};

// Offsets are in bytes from the start of the source's own plane. Besides -1 for an absent plane,
// -2 in all three marks a format the table does not list.
struct ViewOffsets { long p0, p1, p2; };

// The view offsets of the rectangle origin (x, y), per format, written out for pitches
// 1000, 300 and 200. -1 marks an absent plane.
ViewOffsets expectedOffsets(uint32_t f, long x, long y) {
  long q = y * 1000;
  if (f == 1 || f == 64 || f == 67 || f == 68) return {q + 2 * x, -1, -1};
  if (f == 2 || f == 3 || (f >= 30 && f <= 35) || f == 62) return {q + 3 * x, -1, -1};
  if ((f >= 4 && f <= 15) || f == 61 || f == 66 || f == 69) return {q + 4 * x, -1, -1};
  // Two pixels share four bytes, so an odd column starts at its pair: x = 3 gives 4 x 1 = 4, the
  // group holding columns 2 and 3.
  if (f >= 16 && f <= 23) return {q + 4 * (x / 2), -1, -1};
  if (f == 24) return {q + x, y * 300 + x / 2, y * 200 + x / 2};
  // Each pair of columns shares one two-byte chroma sample, so clearing the lowest bit gives the
  // byte offset: x = 7 yields 6. Chroma has a row for each luma row here, so y is not halved.
  if (f == 25 || f == 28) return {q + x, y * 300 + (x & ~1L), -1};
  if (f == 26) return {q + x, (y / 2) * 300 + x / 2, (y / 2) * 200 + x / 2};
  if (f == 27 || f == 29) return {q + x, (y / 2) * 300 + (x & ~1L), -1};
  if (f == 36) return {q + x, y * 300 + x, y * 200 + x};
  // Luma takes two bytes a pixel and an interleaved chroma pair four. The origin (7, 3) gives 3014
  // in plane 0 and 1 x 300 + 4 x 3 = 312 in plane 1.
  if (f == 37 || f == 38) return {q + 2 * x, (y / 2) * 300 + 4 * (x / 2), -1};
  if ((f >= 40 && f <= 43) || f == 60) return {q + x, -1, -1};
  if ((f >= 44 && f <= 47) || (f >= 52 && f <= 59)) return {q + 2 * x, -1, -1};
  // Four pixels are packed into five bytes, so columns 4 to 7 all start at byte 5.
  if (f >= 48 && f <= 51) return {q + 5 * (x / 4), -1, -1};  // the group holding column x
  if (f == 63) return {q + 12 * x, -1, -1};
  if (f == 65) return {q + 6 * x, -1, -1};
  return {-2, -2, -2};
}

TEST(ImageView, OffsetsPerFormat) {
  for (uint32_t f = 1; f < 72; ++f) {
    // These three formats have no views and are tested for the unsupported error elsewhere.
    if (f == 39 || f == 70 || f == 71) continue;
    // The columns cover no offset, an odd column and both ends of the second group of four; the
    // rows include an odd one. The furthest rectangle, from (7, 6) to (11, 11), still lies within
    // the 20 x 14 source.
    for (long x : {0L, 3L, 4L, 7L}) {
      for (long y : {0L, 3L, 6L}) {
        Source src(f);
        Image view;
        kvx_qnl_construct_Image(&view, nullptr);
        ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, x, y, 4, 5), KVX_QNL_OK) << f;
        ViewOffsets want = expectedOffsets(f, x, y);
        // Stops on a format that has no entry in the table, before the sentinel could be compared
        // with real offsets.
        ASSERT_NE(want.p0, -2) << f;
        // Absent planes are mapped to -1 before subtracting, because a difference with a null
        // pointer has no meaning.
        const long got[3] = {view.p0 - src.img.p0, view.p1 ? view.p1 - src.img.p1 : -1,
                             view.p2 ? view.p2 - src.img.p2 : -1};
        EXPECT_EQ(got[0], want.p0) << f << " at " << x << "," << y;
        EXPECT_EQ(got[1], want.p1) << f << " at " << x << "," << y;
        EXPECT_EQ(got[2], want.p2) << f << " at " << x << "," << y;
        EXPECT_EQ(view.width, 4);
        EXPECT_EQ(view.height, 5);
        EXPECT_EQ(view.format, f);
        EXPECT_EQ(view.external, 1);
        EXPECT_EQ(view.pitch0, 1000);
      }
    }
  }
}

TEST(ImageView, OddOriginIn420) {
  Source src(26, 8, 8);
  Image view;
  kvx_qnl_construct_Image(&view, nullptr);
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 3, 3, 4, 4), KVX_QNL_OK);
  EXPECT_EQ(view.p0, src.img.p0 + 3 + 3 * 1000);
  // Chroma positions round down: origin (3, 3) maps to sample (1, 1), which covers luma columns
  // and rows 2 and 3. The view's luma still starts exactly at the requested pixel.
  EXPECT_EQ(view.p1, src.img.p1 + 1 + 1 * 300);
  EXPECT_EQ(view.p2, src.img.p2 + 1 + 1 * 200);
  EXPECT_EQ(view.pitch1, 300);
  EXPECT_EQ(view.pitch2, 200);
}

TEST(ImageView, EmptyAndRefusedRectangles) {
  Source src(26, 8, 6);
  Image view;
  kvx_qnl_construct_Image(&view, nullptr);
  // An empty rectangle succeeds with null planes, while the pitches and the requested 0 x 3 size
  // are kept.
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 2, 2, 0, 3), KVX_QNL_OK);
  EXPECT_EQ(view.p0, nullptr);
  EXPECT_EQ(view.p1, nullptr);
  EXPECT_EQ(view.p2, nullptr);
  EXPECT_EQ(view.pitch1, 300);
  EXPECT_EQ(view.width, 0);
  EXPECT_EQ(view.height, 3);
  EXPECT_EQ(view.format, 26u);
  // An empty rectangle may sit exactly on the far corner; one step beyond, as in the (9, 0) and
  // (0, 7) entries below, is refused even though it holds no pixels.
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 8, 6, 0, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 0, 0, 8, 6), KVX_QNL_OK);
  struct Rect { int32_t x, y, w, h; };
  const Rect bad[] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, -1, 2}, {0, 0, 2, -1}, {0, 0, 9, 2},
                      {0, 0, 2, 7},  {7, 0, 2, 2},  {0, 5, 2, 2},  {9, 0, 0, 0},  {0, 7, 0, 0},
                      // x + w overflows 32 bits and once passed the test as negative
                      {INT_MAX, 0, 2, 2}, {2, INT_MAX, 2, 2}};
  for (const Rect& r : bad)
    EXPECT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, r.x, r.y, r.w, r.h),
              KVX_QNL_ERROR_ARGUMENT)
        << r.x << "," << r.y << " " << r.w << "x" << r.h;
  EXPECT_EQ(kvx_qnl_Image_initSubImage(nullptr, &src.img, 0, 0, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_initSubImage(&view, nullptr, 0, 0, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  // Missing planes or pitches below 1.
  for (int k = 0; k < 3; ++k) {
    Source s(26, 8, 6);
    // Only the record is copied, so damaging it leaves s intact while both refer to the same
    // pixels. The three rounds damage one plane each, as 4:2:0 views need all of them.
    Image broken = s.img;
    if (k == 0) broken.p0 = nullptr;
    if (k == 1) broken.pitch1 = 0;
    if (k == 2) broken.p2 = nullptr;
    EXPECT_EQ(kvx_qnl_Image_initSubImage(&view, &broken, 0, 0, 2, 2), KVX_QNL_ERROR_ARGUMENT);
  }
}

TEST(ImageView, UnsupportedFormats) {
  Image view;
  kvx_qnl_construct_Image(&view, nullptr);
  for (uint32_t f : {39u, 70u, 71u}) {
    Source src(f, 12, 8);
    EXPECT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 0, 0, 6, 4), KVX_QNL_ERROR_UNSUPPORTED);
    // The format is judged before an empty rectangle is accepted, so even a 0 x 0 request reports
    // the unsupported error.
    EXPECT_EQ(kvx_qnl_Image_initSubImage(&view, &src.img, 0, 0, 0, 0), KVX_QNL_ERROR_UNSUPPORTED);
  }
  // Interleaved chroma offers no separate U or V plane, separate chroma planes offer no joint UV
  // plane, and format 2 has no luma plane at all.
  Source sp(27, 8, 8);
  EXPECT_EQ(kvx_qnl_Image_initSubImageU(&view, &sp.img, 0, 0, 2, 2), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_Image_initSubImageV(&view, &sp.img, 0, 0, 2, 2), KVX_QNL_ERROR_UNSUPPORTED);
  Source planar(26, 8, 8);
  EXPECT_EQ(kvx_qnl_Image_initSubImageUV(&view, &planar.img, 0, 0, 2, 2),
            KVX_QNL_ERROR_UNSUPPORTED);
  Source rgb(2, 8, 8);
  EXPECT_EQ(kvx_qnl_Image_initSubImageY(&view, &rgb.img, 0, 0, 2, 2), KVX_QNL_ERROR_UNSUPPORTED);
}

TEST(ImageView, SinglePlaneViews) {
  using Fn = KvxResult (*)(Image*, const Image*, int32_t, int32_t, int32_t, int32_t);
  struct Case {
    const char* what;
    Fn fn;
    uint32_t src;
    int k;
    long offset;  // for the rectangle (5, 3, 7, 5), pitches 1000, 300, 200
    int32_t w, h;
    uint32_t fmt;
  };
  Fn Y = kvx_qnl_Image_initSubImageY, U = kvx_qnl_Image_initSubImageU,
     V = kvx_qnl_Image_initSubImageV, UV = kvx_qnl_Image_initSubImageUV;
  // Chroma sizes round down here, unlike the extents of a full copy. For U of format 26, origin
  // (5, 3) becomes sample (2, 1), so the offset is 300 + 2, and 7 x 5 becomes 3 x 2. For UV of
  // format 37, samples are four bytes wide, so column 2 lies at byte 8.
  const Case cases[] = {
      {"Y", Y, 24, 0, 3005, 7, 5, 60},        {"Y", Y, 25, 0, 3005, 7, 5, 60},
      {"Y", Y, 26, 0, 3005, 7, 5, 60},        {"Y", Y, 27, 0, 3005, 7, 5, 60},
      {"Y", Y, 28, 0, 3005, 7, 5, 60},        {"Y", Y, 29, 0, 3005, 7, 5, 60},
      {"Y", Y, 36, 0, 3005, 7, 5, 60},        {"Y", Y, 60, 0, 3005, 7, 5, 60},
      {"Y", Y, 37, 0, 3010, 7, 5, 64},        {"Y", Y, 38, 0, 3010, 7, 5, 64},
      {"U", U, 24, 1, 3 * 300 + 2, 3, 5, 60}, {"U", U, 26, 1, 1 * 300 + 2, 3, 2, 60},
      {"U", U, 36, 1, 3 * 300 + 5, 7, 5, 60}, {"V", V, 24, 2, 3 * 200 + 2, 3, 5, 60},
      {"V", V, 26, 2, 1 * 200 + 2, 3, 2, 60}, {"V", V, 36, 2, 3 * 200 + 5, 7, 5, 60},
      {"UV", UV, 25, 1, 3 * 300 + 4, 3, 5, 67}, {"UV", UV, 28, 1, 3 * 300 + 4, 3, 5, 67},
      {"UV", UV, 27, 1, 1 * 300 + 4, 3, 2, 67}, {"UV", UV, 29, 1, 1 * 300 + 4, 3, 2, 67},
      {"UV", UV, 37, 1, 1 * 300 + 8, 3, 2, 69}, {"UV", UV, 38, 1, 1 * 300 + 8, 3, 2, 69},
  };
  for (const Case& c : cases) {
    Source src(c.src);
    Image view;
    kvx_qnl_construct_Image(&view, nullptr);
    ASSERT_EQ(c.fn(&view, &src.img, 5, 3, 7, 5), KVX_QNL_OK) << c.what << " of " << c.src;
    // A single-plane view stores its plane in p0 whichever source plane it came from, so the
    // offset is measured against source plane k.
    EXPECT_EQ(view.p0 - plane(src.img, c.k), c.offset) << c.what << " of " << c.src;
    EXPECT_EQ(view.pitch0, pitch(src.img, c.k));
    EXPECT_EQ(view.p1, nullptr);
    EXPECT_EQ(view.width, c.w) << c.what << " of " << c.src;
    EXPECT_EQ(view.height, c.h) << c.what << " of " << c.src;
    EXPECT_EQ(view.format, c.fmt) << c.what << " of " << c.src;
    EXPECT_EQ(view.external, 1);
    // Empty views: no pointer, the plane's pitch, the rectangle's size.
    ASSERT_EQ(c.fn(&view, &src.img, 5, 3, 0, 5), KVX_QNL_OK);
    EXPECT_EQ(view.p0, nullptr);
    EXPECT_EQ(view.pitch0, pitch(src.img, c.k));
    EXPECT_EQ(view.width, 0);
    // The rectangle's height is kept as given, also for chroma planes where a filled view would
    // have halved it.
    EXPECT_EQ(view.height, 5);
    // For an empty view the format follows from the function alone: Y of format 37 gives 60 here,
    // although a filled view of it gives 64.
    EXPECT_EQ(view.format, c.fn == UV ? 67u : 60u);
    // The viewed plane must be there.
    Image broken = src.img;
    if (c.k == 1) broken.p1 = nullptr;
    if (c.k == 2) broken.pitch2 = 0;
    if (c.k != 0) {
      EXPECT_EQ(c.fn(&view, &broken, 0, 0, 2, 2), KVX_QNL_ERROR_ARGUMENT) << c.what << c.src;
    }
    // Columns 14 to 21 reach one past the width of 20, and the bounds are tested in luma
    // coordinates before any halving.
    EXPECT_EQ(c.fn(&view, &src.img, 14, 0, 7, 5), KVX_QNL_ERROR_ARGUMENT);
  }
}

TEST_F(ImageTest, ViewsRefuseToFreeWhatTheyWouldPointInto) {
  Image img = owned(16, 16, 26);
  uint32_t u = used();
  Image before = img;
  using Fn = KvxResult (*)(Image*, const Image*, int32_t, int32_t, int32_t, int32_t);
  // The UV function is left out because the image is format 26, whose chroma planes are separate.
  for (Fn fn : {kvx_qnl_Image_initSubImage, kvx_qnl_Image_initSubImageY,
                kvx_qnl_Image_initSubImageU, kvx_qnl_Image_initSubImageV}) {
    // The destination is the source.
    EXPECT_EQ(fn(&img, &img, 2, 2, 4, 4), KVX_QNL_ERROR_ARGUMENT);
    // The source is a view into the destination's block.
    Image view = fresh();
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &img, 4, 4, 8, 8), KVX_QNL_OK);
    EXPECT_EQ(fn(&img, &view, 0, 0, 4, 4), KVX_QNL_ERROR_ARGUMENT);
    // Even an empty result is refused: re-pointing img would still free the block that the source
    // view refers to.
    EXPECT_EQ(fn(&img, &view, 0, 0, 0, 0), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
    EXPECT_EQ(used(), u);
    // A view may be re-pointed at its own view, and an image that owns nothing may view anything.
    Image inner = fresh();
    ASSERT_EQ(fn(&inner, &view, 0, 0, 4, 4), KVX_QNL_OK);
    // The view owns nothing, so changing it frees nothing, and inner keeps pointing into img's
    // block.
    ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &img, 0, 0, 8, 8), KVX_QNL_OK);
    Image other = fresh();
    ASSERT_EQ(fn(&other, &view, 0, 0, 4, 4), KVX_QNL_OK);
  }
  // An owned image that views another image's pixels frees its own block first.
  Image second = owned(8, 8, 60);
  // This succeeds because the pixels belong to a different block. The used size then returns to u,
  // which counts img alone.
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&second, &img, 0, 0, 8, 8), KVX_QNL_OK);
  EXPECT_EQ(used(), u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
}

// Caller planes of exact size, with padding bytes around every row's extent.
struct Canvas {
  Canvas(int32_t w, int32_t h, uint32_t fmt, int32_t extra) {
    kvx_qnl_construct_Image(&img, nullptr);
    int n = kvx_qnl_ImageFormat_getPlaneCount(fmt);
    uint8_t* ptrs[3] = {};
    int32_t pitches[3] = {};
    for (int k = 0; k < n; ++k) {
      // Selector 4 + 3 * k gives the smallest pitch of plane k and 3 + 3 * k its row count. For a
      // 6-pixel-wide format 27 image with 5 extra bytes, both planes get a pitch of 11.
      pitches[k] = kvx_qnl_Image_getSize(w, h, fmt, 4 + 3 * k) + extra;
      int32_t rows = kvx_qnl_Image_getSize(w, h, fmt, 3 + 3 * k);
      // The filler marks bytes that nobody has written. It covers the padding and any rows that
      // exist only through rounding up.
      mem[k].assign(static_cast<size_t>(pitches[k]) * rows, 0xEE);
      ptrs[k] = mem[k].data();
    }
    std::vector<uint8_t> rec = planeRecord(n, ptrs, pitches);
    EXPECT_EQ(kvx_qnl_Image_initWithPitch(&img, w, h, rec.data(), fmt), KVX_QNL_OK);
  }
  std::vector<uint8_t> mem[3];
  Image img;
};

TEST_F(ImageTest, CopyExtentsPerPlane) {
  struct Case {
    int32_t w, h;
    uint32_t fmt;
    int rows[3], bytes[3];  // the pixel extent of each plane: ceil(h / 2^S) x M rows of
                            // ceil(w / P) x B bytes
  };
  // A copy moves only the real pixel extent, not the rounded plane. The 5 x 5 image of format 26
  // has luma rows of 6 bytes, but only 5 rows of 5 bytes are moved. In format 48, five pixels need
  // two groups of five bytes, hence 10.
  const Case cases[] = {
      {5, 5, 26, {5, 3, 3}, {5, 3, 3}},    {5, 5, 27, {5, 3, 0}, {5, 6, 0}},
      {5, 3, 24, {3, 3, 3}, {5, 3, 3}},    {3, 2, 16, {2, 0, 0}, {8, 0, 0}},
      {7, 3, 39, {3, 2, 0}, {12, 16, 0}},  {5, 1, 48, {1, 0, 0}, {10, 0, 0}},
      {5, 5, 70, {5, 2, 0}, {5, 4, 0}},    {3, 2, 1, {2, 0, 0}, {6, 0, 0}},
      {3, 3, 37, {3, 2, 0}, {6, 8, 0}},    {2, 2, 63, {2, 0, 0}, {24, 0, 0}},
      {4, 3, 36, {3, 3, 3}, {4, 4, 4}},
  };
  for (const Case& c : cases) {
    Image src = owned(c.w, c.h, c.fmt);
    Canvas dst(c.w, c.h, c.fmt, 3);
    ASSERT_EQ(kvx_qnl_Image_copy(&dst.img, &src), KVX_QNL_OK) << c.fmt;
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint8_t>& m = dst.mem[k];
      // For a plane the format lacks, the pitch is 0 but the vector is empty, so the loop body
      // with its division never runs.
      int32_t p = pitch(dst.img, k);
      for (size_t i = 0; i < m.size(); ++i) {
        int32_t row = static_cast<int32_t>(i / p), col = static_cast<int32_t>(i % p);
        // Inside the extent the bytes must match the source, read with its own pitch; elsewhere
        // the filler must survive. The first mismatch ends the test instead of reporting each
        // byte.
        bool inside = row < c.rows[k] && col < c.bytes[k];
        if (inside)
          ASSERT_EQ(m[i], plane(src, k)[row * pitch(src, k) + col])
              << c.fmt << " plane " << k << " at " << row << "," << col;
        else
          ASSERT_EQ(m[i], 0xEE) << c.fmt << " plane " << k << " at " << row << "," << col;
      }
    }
    ASSERT_EQ(kvx_qnl_destruct_Image(&src), KVX_QNL_OK);
  }
}

TEST_F(ImageTest, CopyAllocatesAnOwnedDestination) {
  Canvas src(6, 4, 27, 5);
  for (int k = 0; k < 2; ++k)
    for (size_t i = 0; i < src.mem[k].size(); ++i) src.mem[k][i] = static_cast<uint8_t>(i * 3 + k);
  // The destination starts with another size and format, so the copy has to lay it out anew as 6 x
  // 4 in format 27 before moving pixels.
  Image dst = owned(2, 2, 60);
  ASSERT_EQ(kvx_qnl_Image_copy(&dst, &src.img), KVX_QNL_OK);
  EXPECT_EQ(dst.external, 0);
  EXPECT_EQ(dst.width, 6);
  EXPECT_EQ(dst.format, 27u);
  EXPECT_EQ(dst.pitch0, 6) << "minimum pitches, not the source's";
  EXPECT_EQ(dst.pitch1, 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.p0[y * 6 + x], src.mem[0][y * 11 + x]);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.p1[y * 6 + x], src.mem[1][y * 11 + x]);
  uint8_t* block = dst.p0;
  ASSERT_EQ(kvx_qnl_Image_copy(&dst, &src.img), KVX_QNL_OK);
  EXPECT_EQ(dst.p0, block) << "same size: block reused";
  ASSERT_EQ(kvx_qnl_destruct_Image(&dst), KVX_QNL_OK);
}

TEST_F(ImageTest, CopyRefusals) {
  Image src = owned(4, 4, 27);
  Image empty1 = fresh(), empty2 = fresh();
  EXPECT_EQ(kvx_qnl_Image_copy(&empty1, &empty2), KVX_QNL_ERROR_ARGUMENT) << "empty source";
  // Copying an image onto itself is no shortcut past the source check: without pixels it is
  // refused, whereas the self-copy of src below succeeds.
  EXPECT_EQ(kvx_qnl_Image_copy(&empty1, &empty1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_copy(nullptr, &src), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_copy(&empty1, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_copy(&src, &src), KVX_QNL_OK);
  Image noChroma = src;
  noChroma.p1 = nullptr;
  // This record is a byte copy that shares src's block. Marking it external keeps it from counting
  // as a second owner.
  noChroma.external = 1;
  EXPECT_EQ(kvx_qnl_Image_copy(&empty1, &noChroma), KVX_QNL_ERROR_ARGUMENT);
  // External destinations must match exactly and are never touched otherwise.
  Canvas other(4, 4, 29, 0);
  EXPECT_EQ(kvx_qnl_Image_copy(&other.img, &src), KVX_QNL_ERROR_ARGUMENT);
  Canvas small(4, 2, 27, 0);
  EXPECT_EQ(kvx_qnl_Image_copy(&small.img, &src), KVX_QNL_ERROR_ARGUMENT);
  for (const Canvas* c : {&other, &small})
    for (int k = 0; k < 2; ++k)
      for (uint8_t v : c->mem[k]) ASSERT_EQ(v, 0xEE);
  Canvas match(4, 4, 27, 0);
  match.img.p1 = nullptr;
  EXPECT_EQ(kvx_qnl_Image_copy(&match.img, &src), KVX_QNL_ERROR_ARGUMENT);
  // An owned destination whose block the source views would be freed under it.
  Image big = owned(8, 8, 60);
  uint32_t u = used();
  Image view = fresh();
  ASSERT_EQ(kvx_qnl_Image_initSubImage(&view, &big, 2, 2, 4, 4), KVX_QNL_OK);
  // Copying the 4 x 4 view would resize big from 64 to 16 bytes, and so release the very block
  // that the source pixels are in.
  EXPECT_EQ(kvx_qnl_Image_copy(&big, &view), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(big.width, 8);
  EXPECT_EQ(used(), u);
  ASSERT_EQ(kvx_qnl_destruct_Image(&big), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_destruct_Image(&src), KVX_QNL_OK);
}

// A destination sharing plane 0 with the source still receives every other plane.
TEST_F(ImageTest, CopyWithSharedLumaCopiesChroma) {
  Image src = owned(4, 4, 27);
  std::vector<uint8_t> uv(8, 0);
  // Plane 0 is the source's own luma, but chroma goes to a separate zeroed buffer of two 4-byte
  // rows. Returning early because the first planes are equal would leave those zeros in place.
  ImagePlanes2 pl = {src.p0, uv.data(), 4, 4};
  Image dst = fresh();
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&dst, 4, 4, &pl, 27), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Image_copy(&dst, &src), KVX_QNL_OK);
  EXPECT_EQ(std::memcmp(uv.data(), src.p1, 8), 0);
  ASSERT_EQ(kvx_qnl_destruct_Image(&src), KVX_QNL_OK);
}

// A reference partial copy over plain byte arrays of one-byte pixels: the moved rectangle is
// read in full before anything is written.
std::vector<uint8_t> moved(const std::vector<uint8_t>& img, int pitchBytes, int dx, int dy,
                           int l, int t, int w, int h) {
  // Works on copies, so the order of the loops cannot affect the result, and bytes outside the
  // target rectangle keep their old values.
  std::vector<uint8_t> out = img, tmp(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tmp[y * w + x] = img[(t + y) * pitchBytes + l + x];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[(dy + y) * pitchBytes + dx + x] = tmp[y * w + x];
  return out;
}

TEST_F(ImageTest, PartialCopyWithinOneImageIsSafeForOverlaps) {
  struct Case { int dx, dy, l, t, r, b; };
  // Between them the shifts go down-right, up-left, right, left, down and up, and the last copies
  // a rectangle onto itself. Moving down needs the last row first and moving up the first row
  // first, while a sideways shift overlaps within a row. The right and bottom edges are exclusive:
  // 0 to 10 and 0 to 8 is 10 x 8 pixels.
  const Case cases[] = {{1, 1, 0, 0, 10, 8}, {0, 0, 2, 3, 12, 11}, {3, 0, 0, 0, 9, 5},
                        {0, 0, 3, 0, 12, 5}, {0, 2, 0, 0, 12, 6},  {0, 0, 0, 2, 12, 11},
                        {4, 4, 4, 4, 8, 8}};
  for (const Case& c : cases) {
    Image img = owned(12, 11, 60, 9);
    // The expected result must be built from a snapshot, because source and destination are the
    // same memory. With one byte a pixel and a pitch of 12, these 132 bytes are the whole image.
    std::vector<uint8_t> before(img.p0, img.p0 + 12 * 11);
    Rectangle rect = {c.l, c.t, c.r, c.b};
    ASSERT_EQ(kvx_qnl_Image_partialCopy(&img, &img, c.dx, c.dy, &rect), KVX_QNL_OK);
    std::vector<uint8_t> after(img.p0, img.p0 + 12 * 11);
    EXPECT_EQ(after, moved(before, 12, c.dx, c.dy, c.l, c.t, c.r - c.l, c.b - c.t))
        << c.dx << "," << c.dy << " from " << c.l << "," << c.t;
    ASSERT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  }
}

TEST_F(ImageTest, PartialCopyBetweenImages) {
  // Different sizes give the images different pitches, and different seeds make their patterns
  // distinct, so using the wrong pitch or leaving old pixels shows up.
  Image src = owned(10, 8, 26, 3);
  Image dst = owned(12, 10, 26, 100);
  std::vector<uint8_t> dstY(dst.p0, dst.p0 + 12 * 10);
  std::vector<uint8_t> srcY(src.p0, src.p0 + 10 * 8);
  Rectangle rect = {2, 2, 7, 7};  // 5 x 5 from (2, 2) to (4, 2)
  ASSERT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 4, 2, &rect), KVX_QNL_OK);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      bool inside = x >= 4 && x < 9 && y >= 2 && y < 7;
      // The index subtracts the target origin (4, 2) and adds the source origin (2, 2): target
      // pixel (4, 2) comes from source byte 2 x 10 + 2 = 22.
      uint8_t want = inside ? srcY[(y - 2 + 2) * 10 + (x - 4 + 2)] : dstY[y * 12 + x];
      ASSERT_EQ(dst.p0[y * 12 + x], want) << x << "," << y;
    }
  }
  // Chroma: 3 x 3 samples from (1, 1) to (2, 1).
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      // An even origin with an odd size is allowed; the 5 pixels round up to 3 chroma samples.
      // Chroma pitches are half the widths, 6 in the destination and 5 in the source.
      EXPECT_EQ(dst.p1[(1 + y) * 6 + 2 + x], src.p1[(1 + y) * 5 + 1 + x]);
      EXPECT_EQ(dst.p2[(1 + y) * 6 + 2 + x], src.p2[(1 + y) * 5 + 1 + x]);
    }
  ASSERT_EQ(kvx_qnl_destruct_Image(&src), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_destruct_Image(&dst), KVX_QNL_OK);
}

TEST_F(ImageTest, PartialCopyRefusals) {
  Image src = owned(8, 8, 26);
  Image dst = owned(8, 8, 26);
  Image other = owned(8, 8, 27);
  Image packed = owned(12, 4, 39);
  uint32_t u = used();
  Rectangle rect = {0, 0, 4, 4};
  EXPECT_EQ(kvx_qnl_Image_partialCopy(nullptr, &src, 0, 0, &rect), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, nullptr, 0, 0, &rect), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, nullptr), KVX_QNL_ERROR_ARGUMENT);
  Rectangle empty = {3, 0, 3, 4};
  // A rectangle whose left and right edges coincide is a successful copy of nothing, provided that
  // the images themselves pass their checks.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, &empty), KVX_QNL_OK);
  Image none = fresh();
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &none, 0, 0, &empty), KVX_QNL_ERROR_ARGUMENT)
      << "the source is checked first";
  // A record without pixels is reported differently by role: as the source it gives the argument
  // error, as the destination the unsupported one.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&none, &src, 0, 0, &rect), KVX_QNL_ERROR_UNSUPPORTED);
  // Alignment to the destination's groups: even columns and rows in 4:2:0.
  Rectangle odd = {1, 0, 5, 4};
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, &odd), KVX_QNL_ERROR_ARGUMENT);
  Rectangle oddTop = {0, 1, 4, 5};
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, &oddTop), KVX_QNL_ERROR_ARGUMENT);
  // The destination point has to be aligned as well as the rectangle, otherwise a chroma sample
  // would straddle two groups.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 1, 0, &rect), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 3, &rect), KVX_QNL_ERROR_ARGUMENT);
  // Outside either image.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 6, 0, &rect), KVX_QNL_ERROR_ARGUMENT);
  Rectangle outside = {6, 0, 10, 4};
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, &outside), KVX_QNL_ERROR_ARGUMENT);
  // Subtracting -2 from INT_MAX does not fit in 32 bits, so the edges must be checked before a
  // width computed that way can be relied on.
  Rectangle huge = {-2, 0, INT_MAX, 4};
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&dst, &src, 0, 0, &huge), KVX_QNL_ERROR_ARGUMENT);
  // Formats must agree; formats without sub-images are refused.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&other, &src, 0, 0, &rect), KVX_QNL_ERROR_ARGUMENT);
  Rectangle r6 = {0, 0, 6, 2};
  // Even a copy of an image onto itself is refused for format 39, matching its lack of views.
  EXPECT_EQ(kvx_qnl_Image_partialCopy(&packed, &packed, 0, 0, &r6), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(used(), u) << "nothing allocated or freed by the refusals";
  for (Image* i : {&src, &dst, &other, &packed}) ASSERT_EQ(kvx_qnl_destruct_Image(i), KVX_QNL_OK);
}

}  // namespace
