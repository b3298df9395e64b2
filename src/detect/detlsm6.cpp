/*
 * Fits affine motions between images by least squares over integer moment sums kept per pair of
 * images. Correspondences enter through addMoments, directly or after addRays has projected two
 * rays, and update the running sums of their pair. On solve, one of the three builders turns those
 * sums into normal equations for the common solver in kvx_detlsm, and centredMotion later reads
 * the resulting parameters as one image's Q15 motion. Points need an initialised model, and an
 * output reflects new points only after another solve.
 */
#include "detect/detlsm6.h"

#include "base/intmath.h"
#include "detect/detlsm.h"
#include "motion/fixedpoint.h"

namespace {

// Stride of the walks over pairBlocks. It has to agree with the indices 0 to 14 in addMoments and
// with the 120 bytes (15 sums of 8 bytes) per block in blockSize.
constexpr int32_t kSums = 15;


// First- and second-order terms of a sum: ((w·u) >> 15) and ((((w·u) >> 15)·v) >> 15), 64-bit
// products modulo 2^64.
inline int64_t term1(int64_t w, int64_t u) { return kvx_floorShift64(kvx_q15::mul64(w, u), 15); }
// Both shifts round down, so small weights lose fractions: term1 with w = 1 gives 0 for u = 16384
// (half a pixel) and -1 for u = -16384. Swapping u and v can therefore change the last bits.
inline int64_t term2(int64_t w, int64_t u, int64_t v) {
  return kvx_floorShift64(kvx_q15::mul64(term1(w, u), v), 15);
}

KvxResult addMoments(MvecDetectMulti2_LsmMoments* model, int32_t a, int32_t xA, int32_t yA,
                     int32_t b, int32_t xB, int32_t yB, int32_t w) {
  KvxResult r;
  int64_t c[4];
  // A null block means the correspondence was refused; the reason is already in r and no sum has
  // changed.
  int64_t* s = kvx_detlsm::pairBlockFor(model, a, xA, yA, b, xB, yB, kSums, c, &r);
  if (s == nullptr) return r;
  // The lower image comes first whichever way round the caller passed the points. The builders
  // depend on it: in a reference pair the L sums belong to image 0.
  const int64_t xL = c[0], yL = c[1], xH = c[2], yH = c[3];
  // The builders address these sums by number: 0 the weight, 1 to 4 first moments, 5 to 7 second
  // moments of L, 8 to 10 those of H with the mixed one last, 11 to 14 products across the images.
  // A new order here has to be carried into all three.
  s[0] += w;
  s[1] += term1(w, xL);
  s[2] += term1(w, yL);
  s[3] += term1(w, xH);
  s[4] += term1(w, yH);
  s[5] += term2(w, xL, xL);
  s[6] += term2(w, xL, yL);
  s[7] += term2(w, yL, yL);
  s[8] += term2(w, xH, xH);
  s[9] += term2(w, yH, yH);
  s[10] += term2(w, xH, yH);
  s[11] += term2(w, xL, xH);
  s[12] += term2(w, xL, yH);
  s[13] += term2(w, yL, xH);
  s[14] += term2(w, yL, yH);
  return KVX_QNL_OK;
}

KvxResult addRays(MvecDetectMulti2_LsmMoments* model, int32_t a, int32_t XA, int32_t YA,
                  int32_t ZA, int32_t b, int32_t XB, int32_t YB, int32_t ZB, int32_t w) {
  int32_t xA, yA, xB, yB;
  // Both rays are projected before the model is touched, so a refused ray leaves the sums as they
  // were.
  if (!kvx_detlsm::projectRay(XA, YA, ZA, &xA, &yA) ||
      !kvx_detlsm::projectRay(XB, YB, ZB, &xB, &yB)) {
    return KVX_QNL_ERROR_ARGUMENT;
  }
  return addMoments(model, a, xA, yA, b, xB, yB, w);
}

// The normal equations, image after image with P parameters each, as two equal k x k blocks per
// image (one per output coordinate, P = 2k).
struct System {
  double* A;
  double* r;
  int32_t m;
  int32_t P;
  // Adds sign x (the k x k matrix M) to both coordinate blocks of rows of image i and columns of
  // image j.
  void addBlock(int32_t i, int32_t j, const double* M, int32_t k, double sign) {
    // Image numbers start at 1 because the reference has no unknowns. With P = 6 and k = 3, the
    // second coordinate of image 2 starts at row 6 + 3 = 9. Entries linking the two coordinates
    // stay untouched, as their equations share no unknown.
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t r0 = P * (i - 1) + c * k, c0 = P * (j - 1) + c * k;
      for (int32_t u = 0; u < k; ++u)
        for (int32_t v = 0; v < k; ++v) A[(r0 + u) * m + c0 + v] += sign * M[u * k + v];
    }
  }
  // Fills the mirror position of a coupling block, so that A is complete in both triangles.
  void addTransposed(int32_t i, int32_t j, const double* M, int32_t k, double sign) {
    double T[9];
    for (int32_t u = 0; u < k; ++u)
      for (int32_t v = 0; v < k; ++v) T[v * k + u] = M[u * k + v];
    addBlock(i, j, T, k, sign);
  }
  // Here first counts within the image's own parameters: 0 for the first output coordinate, k for
  // the second.
  void addRhs(int32_t i, int32_t first, const double* v, int32_t count) {
    for (int32_t u = 0; u < count; ++u) r[P * (i - 1) + first + u] += v[u];
  }
};

inline double S(const int64_t* s, int i) { return static_cast<double>(s[i]); }

// Visits the reference pairs (0, j) and the cross pairs (L, H), 1 <= L < H.
template <typename Ref, typename Cross>
void forPairs(const MvecDetectMulti2_LsmMoments* model, Ref ref, Cross cross) {
  // Reference pairs have a known target point, cross pairs tie two unknown motions together, hence
  // two visitors. With one image neither loop runs.
  const int32_t n = model->nImages;
  for (int32_t j = 1; j < n; ++j) ref(j, model->pairBlocks + kvx_detlsm::pairIndex(n, 0, j) * kSums);
  for (int32_t L = 1; L < n; ++L)
    for (int32_t H = L + 1; H < n; ++H)
      cross(L, H, model->pairBlocks + kvx_detlsm::pairIndex(n, L, H) * kSums);
}

// Minimises the weighted squared distance between the two points of each pair once both are mapped
// into the reference. With h = (xH, yH, 1), a reference pair gives the sum of h hᵀ on the left and
// the sums of h xL and h yL on the right.
void buildLsm6(const MvecDetectMulti2_LsmMoments* model, double* A, double* r, int32_t m) {
  System sys{A, r, m, 6};
  forPairs(
      model,
      [&](int32_t j, const int64_t* s) {
        const double MH[9] = {S(s, 8), S(s, 10), S(s, 3), S(s, 10), S(s, 9),
                              S(s, 4), S(s, 3),  S(s, 4), S(s, 0)};
        sys.addBlock(j, j, MH, 3, 1.0);
        const double v[6] = {S(s, 11), S(s, 12), S(s, 1), S(s, 13), S(s, 14), S(s, 2)};
        sys.addRhs(j, 0, v, 6);
      },
      [&](int32_t L, int32_t H, const int64_t* s) {
        const double ML[9] = {S(s, 5), S(s, 6), S(s, 1), S(s, 6), S(s, 7),
                              S(s, 2), S(s, 1), S(s, 2), S(s, 0)};
        const double MH[9] = {S(s, 8), S(s, 10), S(s, 3), S(s, 10), S(s, 9),
                              S(s, 4), S(s, 3),  S(s, 4), S(s, 0)};
        // The product of L's (x, y, 1) with H's: rows follow L, columns follow H, which is why the
        // (H, L) position needs the transpose.
        const double C[9] = {S(s, 11), S(s, 12), S(s, 1), S(s, 13), S(s, 14),
                             S(s, 2),  S(s, 3),  S(s, 4), S(s, 0)};
        // The residual is L's mapped point minus H's, so the diagonal blocks enter with plus and
        // the coupling with minus. Nothing goes to the right side, because all-zero parameters
        // satisfy a cross pair as well; the reference pairs alone pull the solution away from
        // zero.
        sys.addBlock(L, L, ML, 3, 1.0);
        sys.addBlock(H, H, MH, 3, 1.0);
        sys.addBlock(L, H, C, 3, -1.0);
        sys.addTransposed(H, L, C, 3, -1.0);
      });
}

void buildLsm4H(const MvecDetectMulti2_LsmMoments* model, double* A, double* r, int32_t m) {
  System sys{A, r, m, 4};
  forPairs(
      model,
      [&](int32_t j, const int64_t* s) {
        const double MH[4] = {S(s, 9), S(s, 4), S(s, 4), S(s, 0)};
        sys.addBlock(j, j, MH, 2, 1.0);
        // The x term has a fixed coefficient of 1 in the first row, so it moves to the right and
        // that row fits xL - xH. The second row has no fixed term and fits yL itself.
        const double v[4] = {S(s, 12) - S(s, 10), S(s, 1) - S(s, 3), S(s, 14), S(s, 2)};
        sys.addRhs(j, 0, v, 4);
      },
      [&](int32_t L, int32_t H, const int64_t* s) {
        const double ML[4] = {S(s, 7), S(s, 2), S(s, 2), S(s, 0)};
        const double MH[4] = {S(s, 9), S(s, 4), S(s, 4), S(s, 0)};
        const double C[4] = {S(s, 14), S(s, 2), S(s, 4), S(s, 0)};
        sys.addBlock(L, L, ML, 2, 1.0);
        sys.addBlock(H, H, MH, 2, 1.0);
        sys.addBlock(L, H, C, 2, -1.0);
        sys.addTransposed(H, L, C, 2, -1.0);
        // The fixed x terms leave a right side even for a cross pair, with opposite signs for the
        // two images. One point of weight 1 with xL = 5, yL = 2, xH = 8 gives vL = (16 - 10, 8 -
        // 5) = (6, 3).
        const double vL[2] = {S(s, 13) - S(s, 6), S(s, 3) - S(s, 1)};
        const double vH[2] = {S(s, 12) - S(s, 10), S(s, 1) - S(s, 3)};
        sys.addRhs(L, 0, vL, 2);
        sys.addRhs(H, 0, vH, 2);
      });
}

// Counterpart of buildLsm4H with x and 1 as the basis; the fixed unit term is now y in the second
// row.
void buildLsm4V(const MvecDetectMulti2_LsmMoments* model, double* A, double* r, int32_t m) {
  System sys{A, r, m, 4};
  forPairs(
      model,
      [&](int32_t j, const int64_t* s) {
        const double MH[4] = {S(s, 8), S(s, 3), S(s, 3), S(s, 0)};
        sys.addBlock(j, j, MH, 2, 1.0);
        const double v[4] = {S(s, 11), S(s, 1), S(s, 13) - S(s, 10), S(s, 2) - S(s, 4)};
        sys.addRhs(j, 0, v, 4);
      },
      [&](int32_t L, int32_t H, const int64_t* s) {
        const double ML[4] = {S(s, 5), S(s, 1), S(s, 1), S(s, 0)};
        const double MH[4] = {S(s, 8), S(s, 3), S(s, 3), S(s, 0)};
        const double C[4] = {S(s, 11), S(s, 1), S(s, 3), S(s, 0)};
        sys.addBlock(L, L, ML, 2, 1.0);
        sys.addBlock(H, H, MH, 2, 1.0);
        sys.addBlock(L, H, C, 2, -1.0);
        sys.addTransposed(H, L, C, 2, -1.0);
        // Offset 2 selects the second row, the one with the fixed y term; the first row gets no
        // right side from a cross pair.
        const double vL[2] = {S(s, 12) - S(s, 6), S(s, 4) - S(s, 2)};
        const double vH[2] = {S(s, 13) - S(s, 10), S(s, 2) - S(s, 4)};
        sys.addRhs(L, 2, vL, 2);
        sys.addRhs(H, 2, vH, 2);
      });
}

inline int32_t q15(double v) { return kvx_q15::roundToInt32(v * 32768.0); }

// Image i's parameters as the Q15 affine motion (centred, image to reference) they stand for.
template <int kind>
Mvec6F32 centredMotion(const MvecDetectMulti2_LsmMoments* model, int32_t i) {
  // This stride must equal the parameter count used by init and solve. Image 0 has no entry, so i
  // has to be at least 1.
  const int32_t params = kind == 0 ? 6 : 4;
  const double* p = model->solution + params * (i - 1);
  Mvec6F32 t;
  // The four-parameter kinds overwrite four coefficients and keep the other two, a 1 and a 0, from
  // the identity.
  kvx_qnl_Mvec6F32_setIdentity(&t);
  if (kind == 0) {
    t = Mvec6F32{q15(p[0]), q15(p[1]), q15(p[2]), q15(p[3]), q15(p[4]), q15(p[5])};
  } else if (kind == 1) {
    t.b = q15(p[0]);
    t.c = q15(p[1]);
    t.e = q15(p[2]);
    t.f = q15(p[3]);
  } else {
    t.a = q15(p[0]);
    t.c = q15(p[1]);
    t.d = q15(p[2]);
    t.f = q15(p[3]);
  }
  return t;
}

KvxResult initAffine(MvecDetectMulti2_LsmMoments* model, int32_t w, int32_t h, int32_t n,
                     int32_t params, bool identity) {
  const KvxResult r = kvx_detlsm::initModel(model, w, h, n, kSums, params);
  if (r != KVX_QNL_OK || !identity) return r;
  // Index 4 is the second diagonal coefficient only with six parameters per image; with four it
  // would hit the next image's first parameter. So identity may be set only when params is 6.
  for (int32_t i = 0; i + 1 < n; ++i) {
    model->solution[params * i] = 1.0;
    model->solution[params * i + 4] = 1.0;
  }
  return KVX_QNL_OK;
}

int32_t blockSize(int32_t n, int32_t params) {
  if (n < 1 || n > KVX_QNL_DETLSM_MAX_IMAGES) return -1;
  // (n - 1)² blocks cover the n(n - 1)/2 pairs. For n = 3 and six parameters: 480 + 96 + 128 =
  // 704.
  return 120 * (n - 1) * (n - 1) + 8 * params * (n - 1) + 128;
}

}  // namespace

// PARAMS and KIND have to agree, 6 with kind 0 and 4 with kinds 1 and 2, because centredMotion
// derives its stride from KIND alone. setInitialMvec drops the given motion: the equations are
// linear and built from the sums alone. The model types are aliases of one record, so the compiler
// does not notice a model passed to another model's functions.
#define KVX_DETLSM6_DEFINE(M, PARAMS, KIND, BUILD, IDENTITY)                                     \
  int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSize(int32_t n) {                             \
    return blockSize(n, PARAMS);                                                                \
  }                                                                                             \
  int32_t kvx_qnl_MvecDetectMulti2_##M##_getBufferSizeTemporal(int32_t n) {                     \
    return n < 1 || n > KVX_QNL_DETLSM_MAX_IMAGES ? -1 : kvx_detlsm::systemBytes(n, PARAMS);    \
  }                                                                                             \
  KvxResult kvx_qnl_construct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model, Env* env) {     \
    return kvx_detlsm::constructModel(model, env);                                              \
  }                                                                                             \
  KvxResult kvx_qnl_destruct_MvecDetectMulti2_##M(MvecDetectMulti2_##M* model) {                \
    return kvx_detlsm::destructModel(model);                                                    \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_init(MvecDetectMulti2_##M* model, int32_t w,         \
                                                int32_t h, int32_t n) {                         \
    return initAffine(model, w, h, n, PARAMS, IDENTITY);                                        \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_clear(MvecDetectMulti2_##M* model, int32_t k) {      \
    return kvx_detlsm::clearModel(model, k, kSums);                                             \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_addF32(MvecDetectMulti2_##M* model, int32_t a,       \
                                                  int32_t xA, int32_t yA, int32_t b,            \
                                                  int32_t xB, int32_t yB, int32_t w) {          \
    return addMoments(model, a, xA, yA, b, xB, yB, w);                                          \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_add3DF32(MvecDetectMulti2_##M* model, int32_t a,     \
                                                    int32_t XA, int32_t YA, int32_t ZA,         \
                                                    int32_t b, int32_t XB, int32_t YB,          \
                                                    int32_t ZB, int32_t w) {                    \
    return addRays(model, a, XA, YA, ZA, b, XB, YB, ZB, w);                                     \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_setInitialMvec(                                      \
      MvecDetectMulti2_##M* model, const MvecDetectMulti2_Mvec*, int32_t) {                     \
    return model == nullptr ? KVX_QNL_ERROR_ARGUMENT : KVX_QNL_OK;                              \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_solve(MvecDetectMulti2_##M* model) {                 \
    return kvx_detlsm::solveModel(model, PARAMS, BUILD);                                        \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_getFailureCode(MvecDetectMulti2_##M* model,          \
                                                          uint32_t* code) {                     \
    return kvx_detlsm::getFailureCode(model, code);                                             \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_outputMvec(MvecDetectMulti2_##M* model,              \
                                                      MvecDetectMulti2_Mvec* mvec, int32_t i) { \
    return kvx_detlsm::outputCentred(model, mvec, i, centredMotion<KIND>, true);                                                \
  }                                                                                             \
  KvxResult kvx_qnl_MvecDetectMulti2_##M##_update(MvecDetectMulti2_##M* model, int32_t k) {     \
    return kvx_detlsm::updateModel(model, k, kSums);                                            \
  }

KVX_DETLSM6_DEFINE(Lsm6, 6, 0, buildLsm6, true)
KVX_DETLSM6_DEFINE(Lsm4H, 4, 1, buildLsm4H, false)
KVX_DETLSM6_DEFINE(Lsm4V, 4, 2, buildLsm4V, false)
