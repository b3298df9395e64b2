/* A camera framework's view: C99, the public header only, the shared library only. Runs a whole
   lifecycle on a small shaky clip and prints "N passed, N failed". */
#include <kavex_quarnel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Takes one engine from the size query through initialise, settings and start to ten frames and
   finalise, in memory that main allocates and frees. Expectations go through check, which adds to
   one of the two counters and lets the run carry on, so one bad step can show up as several
   failures. A failed allocation ends the run early. The exit code is 0 when nothing failed. */
static int passed = 0, failed = 0;

static void check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("failed: %s\n", what);
  }
}

int main(void) {
  const int32_t w = 96, h = 64, ow = 80, oh = 56;
  QuarnelHandle handle = NULL;
  uint32_t size = kavex_Quarnel_getBufferSize(w, h, KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR,
                                              KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY, 0,
                                              KAVEX_QUARNEL_PROCESS_FULL);
  check(size != KAVEX_QUARNEL_BUFFER_SIZE_INVALID, "size query");
  unsigned char* buffer = (unsigned char*)malloc(size);
  unsigned char* in = (unsigned char*)malloc((size_t)w * h * 3 / 2);
  unsigned char* out = (unsigned char*)malloc((size_t)ow * oh * 3 / 2);
  check(buffer && in && out, "memory");
  if (!buffer || !in || !out) return 1;
  check(strncmp(kavex_Quarnel_getVersion(), "Kavex Quarnel", 13) == 0, "version");
  check(kavex_Quarnel_initialize(&handle, buffer, size, w, h, ow, oh,
                                 KAVEX_QUARNEL_FORMAT_YUV420_SEMIPLANAR,
                                 KAVEX_QUARNEL_ENGINE_GYRO_HOMOGRAPHY, 1) == KAVEX_QUARNEL_OK,
        "initialize");
  check(kavex_Quarnel_setCoreSetting(&handle, 2, 0) == KAVEX_QUARNEL_OK, "core setting");
  /* A rolling-shutter sensor: the readout follows the frame rate (80 % of the period). */
  check(kavex_Quarnel_setFrameRate(&handle, 30) == KAVEX_QUARNEL_OK, "frame rate");
  check(kavex_Quarnel_setViewAngle(&handle, 1, 50.0) == KAVEX_QUARNEL_OK, "view angle");
  /* A refused setting must leave the engine startable: level 8 is turned down and the start below
     still has to succeed. */
  check(kavex_Quarnel_setFixLevel(&handle, 8) == KAVEX_QUARNEL_ERROR_ARGUMENT, "fix level limit");
  check(kavex_Quarnel_start(&handle) == KAVEX_QUARNEL_OK, "start");
  {
    ImageData input, output;
    int32_t f, i, x, y;
    /* Semi-planar 4:2:0 has two planes: 96 * 64 = 6144 bytes of luma, then interleaved chroma of
       half that size at p1, so p2 stays unused. */
    input.width = w; input.height = h; input.p0 = in; input.p1 = in + w * h; input.p2 = NULL;
    output.width = ow; output.height = oh; output.p0 = out; output.p1 = out + ow * oh;
    output.p2 = NULL;
    for (f = 0; f < 10; ++f) {
      const int64_t ts = (int64_t)f * 33333333;
      uint32_t r;
      for (y = 0; y < h; ++y)
        for (x = 0; x < w; ++x) in[y * w + x] = (unsigned char)(((x + f % 3) * 7) ^ (y * 5));
      memset(in + w * h, 128, (size_t)w * h / 2);
      /* The codes are ORed, so a failure in any of the frame's six calls fails its check; the
         printed value can mix several codes. */
      r = kavex_Quarnel_addImageTimestamp(&handle, ts);
      /* For i = 3 the offset is -33333333 + 33333332 = -1, so the four samples fall after the
         previous frame's timestamp and before this one's. */
      for (i = 0; i < 4; ++i)
        r |= kavex_Quarnel_addGyroData(&handle, 0.01 * (f % 2 ? 1 : -1), 0.0, 0.0,
                                       ts - 33333333 + (i + 1) * 8333333);
      r |= kavex_Quarnel_process(&handle, &output, &input, NULL, NULL);
      if (r != KAVEX_QUARNEL_OK) printf("frame %d: 0x%08x\n", (int)f, (unsigned)r);
      check(r == KAVEX_QUARNEL_OK, "frame");
    }
    check(kavex_Quarnel_getCurrentFrameIndex(&handle) == 10, "frame index");
  }
  check(kavex_Quarnel_finalize(&handle) == KAVEX_QUARNEL_OK, "finalize");
  check(handle == NULL, "handle emptied");
  free(buffer);
  free(in);
  free(out);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
