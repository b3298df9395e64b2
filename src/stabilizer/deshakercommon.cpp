/*
 * Turns per-frame image and gyro motions into the homography that stabilises an output frame lying
 * activeDelay records behind the newest one. Gyro and gravity input is written into the coming
 * history slot first; addMvec8Real then advances the rings onto that slot, adds the image motion
 * and extends the accumulated path by the delayed record's motion. yawPitchRoll filters the path's
 * two shifts and its roll into the residual, and deshakeOthers builds the final correction from
 * that residual. The correction and the residual persist between frames as accumulators, so the
 * calls must keep this order within each frame. Matrices are homogeneous: a shift is h02 or h12
 * divided by h22, and is written back multiplied by h22.
 */
#include "stabilizer/deshakercommon.h"

#include <string.h>

#include "stabilizer/deshakerengine.h"
#include "stabilizer/deshakerutil.h"

// A field added to any of these three types stops the build here, because the bytes per history
// entry promised for getBufferSize would no longer hold.
static_assert(sizeof(Rectangle) + sizeof(DeshakerOutputPolygon) + sizeof(Deshaker_Common_Record) ==
                  792,
              "a history entry with its rectangle and polygon is 792 bytes");

namespace {

// Maps any index into 0..n-1, also a negative one, for which the C++ remainder is negative:
// wrap(-1, 6) takes r = -1 and returns 5. n must be positive, which a ring's length is only after
// a successful allocation.
int32_t wrap(int32_t i, int32_t n) {
  const int32_t r = i % n;
  return r < 0 ? r + n : r;
}

Deshaker_Common_Record* records(const Deshaker_Common* c) {
  return static_cast<Deshaker_Common_Record*>(c->history.entries);
}
Rectangle* rects(const Deshaker_Common* c) { return static_cast<Rectangle*>(c->rectRing.entries); }
DeshakerOutputPolygon* polygons(const Deshaker_Common* c) {
  return static_cast<DeshakerOutputPolygon*>(c->polygonRing.entries);
}
// The accessors above do no checks of their own, so entry points that touch the rings test for
// null entries before using them.
bool ready(const Deshaker_Common* c) {
  return c->history.entries != nullptr && c->rectRing.entries != nullptr &&
         c->polygonRing.entries != nullptr;
}

Deshaker_Common_Record* newest(const Deshaker_Common* c) { return &records(c)[c->history.index]; }
// The record of the output frame. With length 30, activeDelay 5 and index 2 this is slot wrap(-3,
// 30) = 27. The delay stays below the length, so the slot has not been overwritten yet.
Deshaker_Common_Record* delayed(const Deshaker_Common* c) {
  return &records(c)[wrap(c->history.index - c->activeDelay, c->history.length)];
}
// The slot that the next addMvec8Real will make the newest. Gyro and gravity data are placed here
// ahead of that call, which therefore must not clear the record when it advances.
Deshaker_Common_Record* coming(const Deshaker_Common* c) {
  return &records(c)[wrap(c->history.index + 1, c->history.length)];
}

// The halves are integer divisions, so an odd size loses one pixel: a width of 641 gives -320 to
// 320.
void centred(Rectangle* r, int32_t w, int32_t h) { *r = Rectangle{-w / 2, -h / 2, w / 2, h / 2}; }

// The four corners of a w x h frame, as pixel positions relative to its centre.
void corners(DeshakerOutputPolygon* p, int32_t w, int32_t h) {
  memset(p, 0, sizeof(*p));
  // The right and bottom corners are the last pixels inside the frame, hence the -1: a width of
  // 1920 runs from -960 to 959, whereas the rectangle from centred ends at 960.
  const double l = -(w / 2), t = -(h / 2), r = w / 2 - 1, b = h / 2 - 1;
  p->points[0] = DeshakerPolygonPoint{l, t};
  p->points[1] = DeshakerPolygonPoint{r, t};
  p->points[2] = DeshakerPolygonPoint{r, b};
  p->points[3] = DeshakerPolygonPoint{l, b};
  p->count = 4;
}

void freeRing(Deshaker_Common_Ring* ring) { kvx_deshaker::releaseBlock(ring->env, ring->entries); }

// A fresh ring of n entries of `size` bytes; false when the heap cannot supply it.
bool allocRing(Deshaker_Common_Ring* ring, int32_t n, uint32_t size) {
  freeRing(ring);
  // A pointer that survives freeRing means the heap did not take the block back. Allocating over
  // it would lose the only reference to that block, so the call fails instead.
  if (ring->entries != nullptr) return false;
  ring->entries = kvx_qnl_Heap2_malloc(ring->env, static_cast<uint32_t>(n) * size);
  ring->index = 0;
  // The length is nonzero only together with a block, and the new entries are uninitialised until
  // init fills them.
  ring->length = ring->entries != nullptr ? n : 0;
  return ring->entries != nullptr;
}

double shiftOf(double a, double w) { return a / w; }

// Complementary blend of an image value v and a gyro value u.
double fuse(Deshaker_FusionFilter* F, double v, double u) {
  // The state is pulled towards v and then towards u, and the result is v less the second pull.
  // With state 0, gain 0.5, v = 2 and u = 4: s1 = 1, s2 = 2.5, result 0.5. With the state and gain
  // of 0 that init leaves, the result is v itself.
  if (F->mode == 0 || F->mode == 1) {
    const double s1 = F->state + F->gain * (v - F->state);
    const double s2 = s1 + F->gain * (u - s1);
    F->state = s2;
    return s1 + (v - s2);
  }
  return F->mode == 2 ? u : 0.0;
}

// rec.H = the fusion of the image motion H with the record's gyro motion.
KvxResult fuseMotion(Deshaker_Common* c, Deshaker_Common_Record* rec, const Mvec8Real* H) {
  const double f = c->focalLength;
  const int32_t o = c->scanline;
  Mvec8Real S, Si, A, W;
  // k = -1 pairs the output frame's motion with the one before it. Without look-ahead the output
  // frame is the newest, so rec->H must already hold the image motion at this point.
  kvx_qnl_Deshaker_Common_calcSimpleRS(c, &S, -1);
  KvxResult r;
  if ((r = kvx_qnl_Mvec8Real_mult(&A, H, &S)) != KVX_QNL_OK) return r;
  double uy, up, ur, vy, vp, vr, x, y, z;
  if ((r = kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(&rec->G, &uy, &up, &ur, nullptr,
                                                                   f, o)) != KVX_QNL_OK)
    return r;
  if ((r = kvx_qnl_Deshaker_Util_Mvec8Real_decompose(&A, &vy, &vp, &vr, nullptr, &x, &y, &z, &W, f,
                                                     o)) != KVX_QNL_OK)
    return r;
  const double yaw = fuse(&c->fusion[0], vy, uy);
  const double pitch = fuse(&c->fusion[1], vp, up);
  const double roll = fuse(&c->fusion[2], vr, ur);
  // The gyro measures no translation here, so both shifts are blended against 0.
  const double fx = fuse(&c->fusion[3], x, 0.0);
  const double fy = fuse(&c->fusion[4], y, 0.0);
  kvx_qnl_Deshaker_Util_Mvec8Real_setPhysicalMotion(&A, yaw, pitch, roll, fx, fy, z, f);
  if ((r = kvx_qnl_Mvec8Real_inv(&Si, &S)) != KVX_QNL_OK) return r;
  // Puts back W, the part that decompose split off, and then removes S, which was multiplied in
  // before the split. The output is also an input in these products, so the code relies on the
  // multiplication allowing that.
  kvx_qnl_Mvec8Real_mult(&A, &W, &A);
  kvx_qnl_Mvec8Real_mult(&A, &A, &Si);
  // The shift of the fused motion is replaced by the image motion's own. Multiplying by A.h22
  // makes the later division by h22 return exactly that ratio.
  A.h02 = shiftOf(H->h02, H->h22) * A.h22;
  A.h12 = shiftOf(H->h12, H->h22) * A.h22;
  kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&rec->H, &A);
  return KVX_QNL_OK;
}

// The rotation that matches N's roll and takes the centre where the rolling-shutter-free form of
// N takes it, with that shift as its translation.
void rotationEquivalent(const Deshaker_Common* c, Mvec8Real* out, const Mvec8Real* N) {
  const double f = c->focalLength;
  Mvec8Real T;
  // With no rolling shutter the residual is used directly, and the one caller in that mode passes
  // the residual as N too. Otherwise the inverse rolling-shutter homography is taken off N first.
  if (c->noRollingShutter) {
    T = c->residual;
  } else {
    kvx_qnl_Mvec8Real_mult(&T, &c->rsInv, N);
  }
  double roll, yaw, pitch;
  kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(N, &roll, nullptr, f, c->scanline);
  const double tx = shiftOf(T.h02, T.h22), ty = shiftOf(T.h12, T.h22);
  kvx_qnl_Deshaker_Util_Mvec8Real_calcYawPitch(&yaw, &pitch, tx, ty, f);
  kvx_qnl_Mvec8Real_setIdentity(out);
  kvx_qnl_Deshaker_Util_Mvec8Real_setYawPitchRoll(out, yaw, pitch, roll, f, 0);
  // Yaw and pitch were derived from tx and ty, but the shift is also written explicitly so that
  // the centre lands exactly there.
  out->h02 = tx * out->h22;
  out->h12 = ty * out->h22;
}

// Runs the filter once per axis on the present position and keeps what the filter did not absorb
// as the residual. An error from a filter returns at once: residual and correction are then
// unchanged, though filters that ran earlier have already advanced their own state.
KvxResult yawPitchRoll(Deshaker_Common* c, DeshakerAxisFilterFn filter, void* yawState,
                       void* pitchState, void* rollState, bool preprocess) {
  if (c == nullptr || filter == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(c)) return KVX_QNL_ERROR_STATE;
  const Deshaker_Common_Record* rec = newest(c);
  const Deshaker_Common_Record* recD = delayed(c);
  const double x = shiftOf(c->pathNoRS.h02, c->pathNoRS.h22);
  const double y = shiftOf(c->pathNoRS.h12, c->pathNoRS.h22);
  const double r = c->pathRoll;
  double vx = x, vy = y, vr = r;
  KvxResult rc;
  if ((rc = filter(yawState, &vx, preprocess ? 0.0 : rec->shiftX, x, c->xValid,
                   x - recD->gravityX)) != KVX_QNL_OK)
    return rc;
  if ((rc = filter(pitchState, &vy, preprocess ? 0.0 : rec->shiftY, y, c->yValid,
                   y - recD->gravityY)) != KVX_QNL_OK)
    return rc;
  if ((rc = filter(rollState, &vr, preprocess ? 0.0 : rec->roll, r, c->rollValid,
                   r - recD->gravityRoll)) != KVX_QNL_OK)
    return rc;
  Mvec8Real M;
  kvx_qnl_Deshaker_Util_Mvec8Real_setRoll(&M, -vr);
  // M undoes the filtered roll and shift, so pathNoRS times M leaves the difference. For a pure
  // shift x = 12 filtered to vx = 10 the residual shifts by 2; a filter that returns its position
  // unchanged leaves no shift.
  M.h02 = -vx * M.h22;
  M.h12 = -vy * M.h22;
  kvx_qnl_Mvec8Real_mult(&c->residual, &c->pathNoRS, &M);
  kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&c->residual, &c->residual);
  // Without rolling shutter the correction is left alone here, since deshakeOthers rebuilds it
  // from the residual.
  if (!c->noRollingShutter) kvx_qnl_Mvec8Real_mult(&c->correction, &c->pathRS, &c->residual);
  c->rollCorrection = r - vr;
  // A gyro motion counts for one frame. The preprocess pass keeps the flag so that the regular
  // pass can still follow for the same frame.
  if (!preprocess) c->gyroPresent = 0;
  return KVX_QNL_OK;
}

}  // namespace

int32_t kvx_qnl_Deshaker_Common_getBufferSize(int32_t n) {
  if (n < 0) n = 0;
  // The sum is formed in 64 bits and then capped at INT32_MAX, so a huge n cannot wrap to a small
  // size. For n = 30 it is 792 * 30 + 65536 = 89296.
  const int64_t per =
      sizeof(Rectangle) + sizeof(DeshakerOutputPolygon) + sizeof(Deshaker_Common_Record);
  const int64_t s = per * n + 65536;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

KvxResult kvx_qnl_construct_Deshaker_Common(Deshaker_Common* c, Env* env) {
  if (c == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Clears the ring pointers as well without freeing them, so this belongs before the first init
  // and not on a record that still owns rings.
  memset(c, 0, sizeof(*c));
  c->env = env;
  c->rectRing.env = c->polygonRing.env = c->history.env = env;
  c->frameRate = 30.0;
  c->focalLength = -1.0;
  c->rsCoeff = 0.8;
  c->engineWords[0] = 10;
  c->engineWords[3] = 1;
  Mvec8Real* identities[] = {&c->correction, &c->second, &c->rs,   &c->rsInv,
                             &c->residual,   &c->pathRS, &c->path, &c->pathNoRS};
  for (Mvec8Real* m : identities) kvx_qnl_Mvec8Real_setIdentity(m);
  c->scale = 1.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Deshaker_Common(Deshaker_Common* c) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  freeRing(&c->history);
  freeRing(&c->rectRing);
  freeRing(&c->polygonRing);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_init(Deshaker_Common* c, int32_t inWidth, int32_t inHeight,
                                       int32_t outWidth, int32_t outHeight, int32_t historyLength) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (inWidth < 1 || inHeight < 1 || outWidth < 1 || outHeight < 1 || historyLength < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  c->inWidth = inWidth;
  c->inHeight = inHeight;
  c->outWidth = outWidth;
  c->outHeight = outHeight;
  c->historyLength = historyLength;
  // Brings the stored delay into 0..historyLength - 1: with a history of 30, a delay of 40 becomes
  // 29 and a negative one becomes 0. The stored value itself is not changed.
  c->activeDelay = c->delay < 0 ? 0 : (c->delay < historyLength ? c->delay : historyLength - 1);
  centred(&c->inputRectInit, inWidth, inHeight);
  centred(&c->outputRectInit, outWidth, outHeight);
  c->inputRect = c->inputRectInit;
  c->outputRect = c->outputRectInit;

  // One slot more than the delay, so that the slot just behind the current one comes round after
  // exactly activeDelay advances.
  const int32_t n = c->activeDelay + 1;
  corners(&c->defaultInputPolygon, inWidth, inHeight);
  c->inputPolygon = c->defaultInputPolygon;
  if (!allocRing(&c->rectRing, n, sizeof(Rectangle)) ||
      !allocRing(&c->polygonRing, n, sizeof(DeshakerOutputPolygon)) ||
      !allocRing(&c->history, historyLength, sizeof(Deshaker_Common_Record))) {
    // A failure at any of the three rings frees those already obtained, so that ready reports
    // false afterwards instead of seeing a partial set.
    kvx_qnl_destruct_Deshaker_Common(c);
    return KVX_QNL_ERROR_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) {
    rects(c)[i] = c->inputRectInit;
    polygons(c)[i] = c->defaultInputPolygon;
  }

  // No polygon has been given, so the whole output frame is used, and its unscaled copy is stored
  // for the next init to restore.
  if (c->outputPolygon.count < 1) {
    corners(&c->outputPolygon, outWidth, outHeight);
    c->outputPolygon2 = c->outputPolygon;
  } else if (c->outputPolygon2.count >= 1) {
    c->outputPolygon = c->outputPolygon2;  // a scale left by an earlier run does not carry over
  }
  c->scale = 1.0;

  // Only a negative focal length is replaced: an input of 1920 x 1080 gives 0.8 * 1920 = 1536. A
  // value set beforehand is kept.
  if (c->focalLength < 0.0) {
    c->focalLength = 0.8 * (inWidth > inHeight ? inWidth : inHeight);
  }
  c->frameRateAtInit = c->frameRate;
  Mvec8Real* identities[] = {&c->correction, &c->second, &c->rs,   &c->rsInv,
                             &c->residual,   &c->pathRS, &c->path, &c->pathNoRS};
  for (Mvec8Real* m : identities) kvx_qnl_Mvec8Real_setIdentity(m);
  c->pathRoll = 0.0;
  c->rollCorrection = 0.0;
  c->rollValid = c->xValid = c->yValid = 0;
  c->gyroPresent = 0;
  c->gyroNotFinite = 0;
  c->failure = 0;

  // In the order yaw, pitch, roll, x, y: roll takes the gyro value alone, while the other four use
  // the blend, since fuse treats modes 0 and 1 alike.
  static const int32_t kModes[5] = {0, 1, 2, 0, 1};
  for (int i = 0; i < 5; ++i) {
    c->fusion[i] = Deshaker_FusionFilter{};
    c->fusion[i].mode = kModes[i];
  }
  kvx_qnl_Deshaker_GravityHandler_init(&c->gravity, c->focalLength);

  Deshaker_Common_Record* recs = records(c);
  memset(recs, 0, sizeof(Deshaker_Common_Record) * static_cast<uint32_t>(historyLength));
  // All-zero matrices would wipe out every product they enter. With identities, the delayed
  // records read before real motions have reached them count as frames without motion.
  for (int32_t i = 0; i < historyLength; ++i) {
    kvx_qnl_Mvec8Real_setIdentity(&recs[i].H);
    kvx_qnl_Mvec8Real_setIdentity(&recs[i].G);
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_calcSimpleRS(Deshaker_Common* c, Mvec8Real* out, int32_t k) {
  if (c == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (c->noRollingShutter) return kvx_qnl_Mvec8Real_setIdentity(out);
  if (c->history.entries == nullptr) {
    kvx_qnl_Mvec8Real_setIdentity(out);
    return KVX_QNL_ERROR_STATE;
  }
  const int32_t L = c->history.length;
  // Slot i0 lies k frames newer than the output frame and i1 follows it. With index 10 and
  // activeDelay 4, k = 0 pairs slots 6 and 7, and k = -1 pairs slots 5 and 6.
  const int32_t i0 = wrap(k - c->activeDelay + c->history.index, L);
  const int32_t i1 = wrap(i0 + 1, L);
  Mvec8Real P;
  kvx_qnl_Mvec8Real_mult(&P, &records(c)[i1].H, &records(c)[i0].H);
  double coeff = c->rsCoeff;
  // The coefficient follows a frame rate changed since init: 0.8 with 30 at init and 60 now
  // becomes 1.6.
  if (c->frameRateAtInit > 0.0) coeff = coeff * c->frameRate / c->frameRateAtInit;
  return kvx_qnl_Deshaker_Util_Mvec8Real_estimateRSDistortion(out, &P, c->inWidth, c->inHeight,
                                                              coeff, c->scanline);
}

KvxResult kvx_qnl_Deshaker_Common_addMvec8Real(Deshaker_Common* c, const Mvec8Real* Hin) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (!ready(c)) return KVX_QNL_ERROR_STATE;
  const double f = c->focalLength;
  const int32_t o = c->scanline;
  c->failure = 0;
  // A motion that is not finite must reach no arithmetic: the frame counts as one without motion.
  Mvec8Real identity;
  kvx_qnl_Mvec8Real_setIdentity(&identity);
  const Mvec8Real* H = Hin;
  if (H != nullptr && kvx_qnl_Deshaker_Util_Mvec8Real_isNan(H)) {
    H = &identity;
    c->failure |= kDeshakerFailNotFinite;
  }
  // The gyro motion arrived before this call, and the failure bits have just been cleared, so its
  // fault was kept in a separate flag and is moved over only now.
  if (c->gyroNotFinite) c->failure |= kDeshakerFailNotFinite;
  c->gyroNotFinite = 0;

  // All three rings advance together, once per frame, even when the motion is null. An error from
  // the fusion further down returns with the rings already advanced.
  c->history.index = wrap(c->history.index + 1, c->history.length);
  c->rectRing.index = wrap(c->rectRing.index + 1, c->rectRing.length);
  c->polygonRing.index = wrap(c->polygonRing.index + 1, c->polygonRing.length);
  c->inputRect = rects(c)[c->rectRing.index];
  c->inputPolygon = polygons(c)[c->polygonRing.index];
  Deshaker_Common_Record* rec = newest(c);
  const Deshaker_Common_Record* prev = &records(c)[wrap(c->history.index - 1, c->history.length)];
  const Deshaker_Common_Record* recD = delayed(c);

  // The motion; the fusion reads the newest record's motion when there is no look-ahead, so the
  // image motion is in place before it.
  KvxResult r;
  if (H == nullptr) {
    rec->H = prev->H;
  } else {
    kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&rec->H, H);
    if (c->gyroPresent && !c->noRollingShutter) {
      if ((r = fuseMotion(c, rec, H)) != KVX_QNL_OK) return r;
    }
  }

  // Rolling-shutter homography of the output frame.
  if (c->activeDelay >= 1) {
    kvx_qnl_Deshaker_Common_calcSimpleRS(c, &c->rs, 0);
  } else {
    Mvec8Real S;
    kvx_qnl_Deshaker_Common_calcSimpleRS(c, &S, -1);
    // rsInv still belongs to the previous frame here. It takes the old rolling-shutter term off
    // the correction before the new estimate S is applied, so rsInv must be refreshed only after
    // this block.
    kvx_qnl_Mvec8Real_mult(&c->correction, &c->rsInv, &c->correction);
    kvx_qnl_Mvec8Real_mult(&c->correction, &S, &c->correction);
    kvx_qnl_Mvec8Real_mult(&S, &recD->H, &S);
    kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&S, nullptr, &c->rs, f, o);
  }
  kvx_qnl_Mvec8Real_inv(&c->rsInv, &c->rs);

  // Shifts and roll of the newest frame.
  if (H == nullptr) {
    rec->shiftX = rec->shiftY = rec->roll = 0.0;
  } else {
    Mvec8Real T;
    if (c->gyroPresent) {
      Mvec8Real Ri;
      // Carries the gyro motion into the frame of the previous correction by conjugation with the
      // residual, which still holds the last frame's value.
      kvx_qnl_Mvec8Real_inv(&Ri, &c->residual);
      kvx_qnl_Mvec8Real_mult(&T, &Ri, &rec->G);
      kvx_qnl_Mvec8Real_mult(&T, &T, &c->residual);
      kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&T, &rec->roll, nullptr, f, o);
    } else {
      Mvec8Real S;
      kvx_qnl_Deshaker_Common_calcSimpleRS(c, &S, -1);
      kvx_qnl_Mvec8Real_mult(&T, &rec->H, &S);
      kvx_qnl_Deshaker_Util_Mvec8Real_imitateWithYawPitchRoll(&T, nullptr, nullptr, &rec->roll, &T,
                                                              f, o);
    }
    rec->shiftX = shiftOf(T.h02, T.h22);
    rec->shiftY = shiftOf(T.h12, T.h22);
  }

  // The path up to the output frame and its split.
  if (c->noRollingShutter) {
    // In this mode the path grows by the output frame's gyro motion G, applied to the residual of
    // the previous frame; H is not used for it.
    kvx_qnl_Mvec8Real_mult(&c->pathNoRS, &recD->G, &c->residual);
    kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&c->pathNoRS, &c->pathRoll, nullptr, f, o);
    kvx_qnl_Mvec8Real_mult(&c->path, &c->rs, &c->pathNoRS);
  } else {
    // The previous frame's correction serves as the accumulator and is moved on by the output
    // frame's motion. checkScale gets the reciprocal bounds 0.8 and 1.25, and its result is what
    // gets split.
    kvx_qnl_Mvec8Real_mult(&c->correction, &recD->H, &c->correction);
    kvx_qnl_Deshaker_Util_Mvec8Real_checkScale(&c->correction, &c->correction, 0.8, 1.25);
    c->path = c->correction;
    kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&c->path, &c->pathRoll, &c->pathRS, f, o);
    Mvec8Real Wi;
    kvx_qnl_Mvec8Real_inv(&Wi, &c->pathRS);
    // Multiplying by the inverse from the left makes pathRS times pathNoRS equal the path again.
    // yawPitchRoll depends on this when it puts pathRS back in front of the residual.
    kvx_qnl_Mvec8Real_mult(&c->pathNoRS, &Wi, &c->path);
  }
  // The flags come from the delayed record, so they match the gravity reference that yawPitchRoll
  // reads for the same frame. With the gravity options off they keep the 0 set by init.
  if (c->gravityRoll) c->rollValid = recD->gravityRollValid;
  if (c->gravityShift) {
    c->xValid = recD->gravityXValid;
    c->yValid = recD->gravityYValid;
  }
  return KVX_QNL_OK;
}

// Must run before the addMvec8Real of the same frame, because it fills the slot which that call
// advances onto.
KvxResult kvx_qnl_Deshaker_Common_addGyroMvec8Real(Deshaker_Common* c, const Mvec8Real* G) {
  if (c == nullptr || G == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (c->history.entries == nullptr) return KVX_QNL_ERROR_STATE;
  Deshaker_Common_Record* rec = coming(c);
  if (kvx_qnl_Deshaker_Util_Mvec8Real_isNan(G)) {
    kvx_qnl_Mvec8Real_setIdentity(&rec->G);
    c->gyroNotFinite = 1;
  } else {
    kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&rec->G, G);
  }
  c->gyroPresent = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_addGravitationalAcceleration(Deshaker_Common* c,
                                                               const double* a) {
  if (c == nullptr || a == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // With both gravity options off the vector is not processed, so this succeeds even before init
  // has allocated a history.
  if (!c->gravityRoll && !c->gravityShift) {
    c->gravityAdded = 1;
    return KVX_QNL_OK;
  }
  if (c->history.entries == nullptr) return KVX_QNL_ERROR_STATE;
  const KvxResult r = kvx_qnl_Deshaker_GravityHandler_process(&c->gravity, a[0], a[1], a[2]);
  if (r != KVX_QNL_OK) return r;
  // The handler's results are stored per frame, because the filters need them only when this frame
  // becomes the output frame. If the handler fails, neither the record nor the gravity-added flag
  // changes.
  Deshaker_Common_Record* rec = coming(c);
  rec->gravityRoll = c->gravity.roll;
  rec->gravityX = c->gravity.x;
  rec->gravityY = c->gravity.y;
  rec->gravityRollValid = c->gravity.rollValid;
  rec->gravityXValid = c->gravity.xValid;
  rec->gravityYValid = c->gravity.yValid;
  c->gravityAdded = 1;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_setInputRectForPrevInput(Deshaker_Common* c,
                                                           const Rectangle* rect) {
  if (c == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (c->rectRing.entries == nullptr) return KVX_QNL_ERROR_STATE;
  const Rectangle given = *rect;
  const int32_t i = c->rectRing.index;
  // With activeDelay 5 the ring has 6 slots. At index 2 the rectangle goes to slot 1, which
  // becomes current after the advances to 3, 4, 5, 0 and 1.
  rects(c)[wrap(i - 1, c->rectRing.length)] = given;
  // addMvec8Real has already copied this slot to inputRect, so the reset leaves the current frame
  // alone and only stops an old rectangle from coming back on the next round.
  rects(c)[i] = c->inputRectInit;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_setInputPolygonForPrevInput(
    Deshaker_Common* c, const DeshakerOutputPolygon* polygon) {
  if (c == nullptr || polygon == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The count is checked before anything is stored, so a polygon that is empty or exceeds the
  // point limit never enters the ring.
  if (polygon->count < 1 || polygon->count > kDeshakerPolygonMaxPoints)
    return KVX_QNL_ERROR_ARGUMENT;
  if (c->polygonRing.entries == nullptr) return KVX_QNL_ERROR_STATE;
  const DeshakerOutputPolygon given = *polygon;
  const int32_t i = c->polygonRing.index;
  polygons(c)[wrap(i - 1, c->polygonRing.length)] = given;
  polygons(c)[i] = c->defaultInputPolygon;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Deshaker_Common_deshakeYawPitchRoll(Deshaker_Common* c,
                                                      DeshakerAxisFilterFn filter, void* yawState,
                                                      void* pitchState, void* rollState) {
  return yawPitchRoll(c, filter, yawState, pitchState, rollState, false);
}

KvxResult kvx_qnl_Deshaker_Common_deshakeYawPitchRollWithPreprocess(Deshaker_Common* c,
                                                                    DeshakerAxisFilterFn filter,
                                                                    void* yawState,
                                                                    void* pitchState,
                                                                    void* rollState) {
  return yawPitchRoll(c, filter, yawState, pitchState, rollState, true);
}

// Expects the residual that yawPitchRoll made for this frame. It works on the matrices in c alone
// and needs no ring.
KvxResult kvx_qnl_Deshaker_Common_deshakeOthers(Deshaker_Common* c, DeshakerRSFilterFn rsFilter,
                                                void* rsState) {
  if (c == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const double f = c->focalLength;
  Mvec8Real R;
  if (c->noRollingShutter) {
    rotationEquivalent(c, &R, &c->residual);
    c->residual = R;
    return kvx_qnl_Mvec8Real_mult(&c->correction, &c->rs, &c->residual);
  }
  if (c->rotationOnly) {
    rotationEquivalent(c, &R, &c->residual);
    kvx_qnl_Mvec8Real_mult(&c->correction, &c->rs, &R);
  } else {
    // Factors the correction into a remainder times the rotation R. The engine's filter sees only
    // the remainder, and R is multiplied back on the right afterwards.
    rotationEquivalent(c, &R, &c->correction);
    Mvec8Real Ri;
    kvx_qnl_Mvec8Real_inv(&Ri, &R);
    kvx_qnl_Mvec8Real_mult(&c->correction, &c->correction, &Ri);
    kvx_qnl_Deshaker_Util_Mvec8Real_normalize(&c->correction, &c->correction);
    if (rsFilter != nullptr) {
      const KvxResult r = rsFilter(rsState, &c->correction, &c->rs);
      if (r != KVX_QNL_OK) return r;
    }
    kvx_qnl_Mvec8Real_mult(&c->correction, &c->correction, &R);
  }
  // The smoothed translation of the residual correction, under the correction's own rolling
  // shutter.
  Mvec8Real W, Wi, U;
  kvx_qnl_Deshaker_Util_Mvec8Real_decomposeRollRS(&c->correction, nullptr, &W, f, c->scanline);
  kvx_qnl_Mvec8Real_inv(&Wi, &W);
  kvx_qnl_Mvec8Real_mult(&U, &Wi, &c->correction);
  // Since U has had its rolling-shutter part W removed, the residual's shift can replace its own
  // directly; W is then put back in front.
  U.h02 = shiftOf(c->residual.h02, c->residual.h22) * U.h22;
  U.h12 = shiftOf(c->residual.h12, c->residual.h22) * U.h22;
  return kvx_qnl_Mvec8Real_mult(&c->correction, &W, &U);
}

// Restores the two accumulators, correction and residual, so the next frame continues from the
// saved state. The history, the path fields and the failure bits stay as they are.
KvxResult kvx_qnl_Deshaker_Common_forceNoMotion(Deshaker_Common* c, const Deshaker_Common* saved) {
  if (c == nullptr || saved == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  c->correction = saved->correction;
  c->residual = saved->residual;
  c->outputRect = saved->outputRect;
  c->outputPolygon = saved->outputPolygon;
  c->second = saved->second;
  return KVX_QNL_OK;
}
