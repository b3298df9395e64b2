/*
 * Gathers weighted point correspondences between image pairs as sums of products and turns those
 * sums into the normal equations of a least-squares fit, with eight parameters for each image but
 * image 0. addReal and addInt file points into the block chosen by pairBlock; buildNormalEquations
 * reads the blocks at the present estimates, and its results suit factorCholesky, solveCholesky
 * and applyStep in that order. The blocks hold moments, not points, so a pass costs the same
 * however many points were added. Block positions depend on n, so n must stay fixed for an array.
 */
#include "motion/milsmpair.h"

#include <string.h>

#include "base/rawdouble.h"

namespace kvx_milsm {

void* allocArray(Env* env, uint64_t count, uint32_t elemSize) {
  // Dividing the 64-bit product back catches a count that overflows even 64 bits. A count of 2^32
  // with elemSize 8 gives 2^35, which divides back correctly but is over the limit, so null is
  // returned before the cast would cut it to 0.
  uint64_t bytes = count * elemSize;
  if (count != 0 && (bytes / count != elemSize || bytes > 0xFFFFFFF0u)) return nullptr;
  return kvx_qnl_Heap2_malloc(env, static_cast<uint32_t>(bytes));
}

void* allocZeroed(Env* env, uint64_t count, uint32_t elemSize) {
  void* p = allocArray(env, count, elemSize);
  if (p != nullptr && count != 0) memset(p, 0, static_cast<size_t>(count * elemSize));
  return p;
}

// An infinity or a NaN minus itself is NaN, which equals nothing. This needs IEEE arithmetic, so
// the compiler must not be allowed to fold x - x to 0.
bool isFinite(double x) { return x - x == 0.0; }

bool allFinite(const double* x, int32_t N) {
  for (int32_t t = 0; t < N; ++t)
    if (!isFinite(x[t])) return false;
  return true;
}

double applyStep(double* current, const double* saved, const double* step, int32_t N) {
  double change = 0.0;
  for (int32_t t = 0; t < N; ++t) {
    current[t] += step[t];
    double d = current[t] - saved[t];
    if (d < 0.0) d = -d;
    if (d > change) change = d;
  }
  return change;
}

int32_t roundToInt32(double x) {
  if (!(x == x)) return 0;
  double r = x >= 0.0 ? x + 0.5 : x - 0.5;
  // Saturation comes before the cast, which is undefined outside the int32 range. Inside it the
  // cast drops the fraction, so 2.5 becomes 3.0 and then 3, and -2.5 becomes -3.
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

uint64_t blockCount(int32_t n) {
  if (n < 1) return 0;
  uint64_t f = static_cast<uint64_t>(n) - 1;
  return f * f;
}

uint64_t paramCount(int32_t n) { return n < 1 ? 0 : static_cast<uint64_t>(n - 1) * kParams; }

int32_t pairBlock(int32_t n, int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= n || j >= n || i == j) return -1;
  int32_t lo = i < j ? i : j, hi = i < j ? j : i;
  // Image 0 has no row of its own, so its pair with image k sits where {k, k} would be, a place no
  // valid pair claims. For n = 4, {0, 2} gives 1 * 3 + 1 = 4 and {3, 1} gives 0 * 3 + 2 = 2.
  if (lo == 0) lo = hi;
  return (lo - 1) * (n - 1) + (hi - 1);
}

namespace {

// Index of the moment w·α·β, α and β numbered 0:1, 1:a, 2:b, 3:a², 4:ab, 5:b² (and c, d for β).
const uint8_t kIdx[6][6] = {{0, 3, 4, 8, 10, 9},     {1, 11, 12, 21, 23, 22},
                            {2, 13, 14, 24, 26, 25}, {5, 15, 16, 27, 29, 28},
                            {6, 17, 18, 30, 32, 31}, {7, 19, 20, 33, 35, 34}};
// Monomial of the product of two components of (a, b, 1).
const uint8_t kMono[3][3] = {{3, 4, 1}, {4, 5, 2}, {1, 2, 0}};

// The twelve products the moments are built from: w, wa, wb, wc, wd, waa, wab, wbb, wac, wad,
// wbc, wbd; every other moment is one of them times c or d, once or twice.
void accumulate(double* m, const double* p, double c, double d) {
  // The order of p is a contract with addReal and addInt, which fill it, and the targets follow
  // kIdx: kIdx[3][4] is 29, and m[29] receives waa * c * d.
  const double w = p[0], wa = p[1], wb = p[2], wc = p[3], wd = p[4];
  const double waa = p[5], wab = p[6], wbb = p[7], wac = p[8], wad = p[9], wbc = p[10],
               wbd = p[11];
  const double m15 = waa * c, m16 = waa * d, m17 = wab * c, m18 = wab * d, m19 = wbb * c,
               m20 = wbb * d;
  m[0] += w;
  m[1] += wa;
  m[2] += wb;
  m[3] += wc;
  m[4] += wd;
  m[5] += waa;
  m[6] += wab;
  m[7] += wbb;
  m[8] += wc * c;
  m[9] += wd * d;
  m[10] += wc * d;
  m[11] += wac;
  m[12] += wad;
  m[13] += wbc;
  m[14] += wbd;
  m[15] += m15;
  m[16] += m16;
  m[17] += m17;
  m[18] += m18;
  m[19] += m19;
  m[20] += m20;
  m[21] += wac * c;
  m[22] += wad * d;
  m[23] += wac * d;
  m[24] += wbc * c;
  m[25] += wbd * d;
  m[26] += wbc * d;
  m[27] += m15 * c;
  m[28] += m16 * d;
  m[29] += m15 * d;
  m[30] += m17 * c;
  m[31] += m18 * d;
  m[32] += m17 * d;
  m[33] += m19 * c;
  m[34] += m20 * d;
  m[35] += m19 * d;
}

// Block and roles of a correspondence: true when the point of imgA takes the role (a, b).
bool locate(int32_t n, int32_t imgA, int32_t imgB, int32_t* block) {
  *block = pairBlock(n, imgA, imgB);
  // Image 0 takes the role (c, d) wherever it stands in the call, although its number is the
  // lowest. The result means nothing when *block is -1, so callers test that first.
  if (imgB == 0) return true;
  if (imgA == 0) return false;
  return imgA < imgB;
}

// 9x9 matrix of the moments over z = vec(A Bᵀ), A = (a, b, 1), B = (c, d, 1), z_(3i+j) = A_i B_j.
void buildQ(double* Q, const double* m) {
  // Entry (3i+j, 3k+l) is the sum of w A_i B_j A_k B_l: kMono picks the monomial of each side and
  // kIdx their moment. For i = 0, j = 2, k = 1, l = 0 these are ab and c, so Q[21] is m[17]. A
  // weighted sum of residual products then becomes uᵀQv.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) Q[(3 * i + j) * 9 + 3 * k + l] = m[kIdx[kMono[i][k]][kMono[j][l]]];
}

// Rows of a set as vectors over (a, b, 1): row 2 ends in 1.
void rows(double r[3][3], const double* q) {
  r[0][0] = q[0]; r[0][1] = q[1]; r[0][2] = q[2];
  r[1][0] = q[3]; r[1][1] = q[4]; r[1][2] = q[5];
  r[2][0] = q[6]; r[2][1] = q[7]; r[2][2] = 1.0;
}

// rx = vec(X)·z with X = P0 R2ᵀ - P2 R0ᵀ, ry with Y = P1 R2ᵀ - P2 R1ᵀ.
void residuals(double* x, double* y, const double* P, const double* R) {
  double p[3][3], r[3][3];
  rows(p, P);
  rows(r, R);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Both sides are multiplied out by the third rows, so nothing is divided: rx is (P0·A)(R2·B)
      // - (P2·A)(R0·B). At a fixed R the residuals are therefore linear in P, up to a constant,
      // and the other way round; derivP and derivR rely on this.
      x[3 * i + j] = p[0][i] * r[2][j] - p[2][i] * r[0][j];
      y[3 * i + j] = p[1][i] * r[2][j] - p[2][i] * r[1][j];
    }
}

// Derivatives of rx and ry in the eight parameters of the (a, b) side, R fixed.
void derivP(double vx[8][9], double vy[8][9], const double* R) {
  double r[3][3];
  rows(r, R);
  memset(vx, 0, sizeof(double) * 72);
  memset(vy, 0, sizeof(double) * 72);
  for (int j = 0; j < 3; ++j) {
    for (int t = 0; t < 3; ++t) {
      vx[t][3 * t + j] = r[2][j];
      vy[3 + t][3 * t + j] = r[2][j];
    }
    for (int t = 0; t < 2; ++t) {
      // The loop stops at 2 because the last entry of the third row is the constant 1 and has no
      // parameter. Parameters 6 and 7 act on both residuals, 0 to 5 on one each.
      vx[6 + t][3 * t + j] = -r[0][j];
      vy[6 + t][3 * t + j] = -r[1][j];
    }
  }
}

// Derivatives in the eight parameters of the (c, d) side, P fixed.
void derivR(double vx[8][9], double vy[8][9], const double* P) {
  double p[3][3];
  rows(p, P);
  memset(vx, 0, sizeof(double) * 72);
  memset(vy, 0, sizeof(double) * 72);
  for (int i = 0; i < 3; ++i) {
    for (int u = 0; u < 3; ++u) {
      vx[u][3 * i + u] = -p[2][i];
      vy[3 + u][3 * i + u] = -p[2][i];
    }
    for (int u = 0; u < 2; ++u) {
      vx[6 + u][3 * i + u] = p[0][i];
      vy[6 + u][3 * i + u] = p[1][i];
    }
  }
}

void mulQ(double* out, const double* Q, const double* v) {
  for (int r = 0; r < 9; ++r) {
    double s = 0.0;
    for (int c = 0; c < 9; ++c) s += Q[r * 9 + c] * v[c];
    out[r] = s;
  }
}

double dot9(const double* u, const double* v) {
  double s = 0.0;
  for (int i = 0; i < 9; ++i) s += u[i] * v[i];
  return s;
}

}  // namespace

KvxResult addReal(double* blocks, int32_t n, int32_t imgA, double xA, double yA, int32_t imgB,
                  double xB, double yB, double w) {
  int32_t blk;
  bool aFirst = locate(n, imgA, imgB, &blk);
  if (blk < 0) return KVX_QNL_ERROR_ARGUMENT;
  // A non-finite value would spoil every moment of the pair until it is cleared.
  if (!isFinite(xA) || !isFinite(yA) || !isFinite(xB) || !isFinite(yB) || !isFinite(w))
    return KVX_QNL_ERROR_ARGUMENT;
  double a = aFirst ? xA : xB, b = aFirst ? yA : yB, c = aFirst ? xB : xA, d = aFirst ? yB : yA;
  double wa = w * a, wb = w * b;
  const double p[12] = {w,      wa,     wb,     w * c,  w * d,  wa * a,
                        wa * b, wb * b, wa * c, wa * d, wb * c, wb * d};
  accumulate(blocks + static_cast<size_t>(blk) * kBlockSize, p, c, d);
  return KVX_QNL_OK;
}

KvxResult addInt(double* blocks, int32_t n, int32_t imgA, int32_t xA, int32_t yA, int32_t imgB,
                 int32_t xB, int32_t yB, int32_t w) {
  int32_t blk;
  bool aFirst = locate(n, imgA, imgB, &blk);
  if (blk < 0) return KVX_QNL_ERROR_ARGUMENT;
  // Widening the coordinates makes the products with w 64-bit, so 100000 * 100000 does not wrap.
  // Products with a third factor could pass 64 bits and are formed in double.
  int64_t a = aFirst ? xA : xB, b = aFirst ? yA : yB, c = aFirst ? xB : xA, d = aFirst ? yB : yA;
  double wa = static_cast<double>(w * a), wb = static_cast<double>(w * b);
  double da = static_cast<double>(a), db = static_cast<double>(b), dc = static_cast<double>(c),
         dd = static_cast<double>(d);
  const double p[12] = {static_cast<double>(w), wa, wb, static_cast<double>(w * c),
                        static_cast<double>(w * d), wa * da, wa * db, wb * db,
                        wa * dc, wa * dd, wb * dc, wb * dd};
  accumulate(blocks + static_cast<size_t>(blk) * kBlockSize, p, dc, dd);
  return KVX_QNL_OK;
}

KvxResult clearBlock(double* blocks, int32_t n, int32_t i, int32_t j) {
  int32_t blk = pairBlock(n, i, j);
  if (blk < 0) return KVX_QNL_ERROR_ARGUMENT;
  memset(blocks + static_cast<size_t>(blk) * kBlockSize, 0, sizeof(double) * kBlockSize);
  return KVX_QNL_OK;
}

// Exchanging the roles transposes the 6x6 moment table: out[3], the sum of w·c, comes from
// block[1], the sum of w·a. The two arrays must be separate, or entries would be overwritten
// before they are read.
void swapBlock(double* out, const double* block) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) out[kIdx[i][j]] = block[kIdx[j][i]];
}

void setIdentitySets(double* sets, int32_t n) {
  for (int32_t k = 0; k + 1 < n; ++k) {
    double* q = sets + static_cast<size_t>(k) * kParams;
    for (int t = 0; t < kParams; ++t) q[t] = 0.0;
    q[0] = 1.0;
    q[4] = 1.0;
  }
}

// A block's position depends on the image count, so each is moved on its own: row 1, column 2 is
// block 5 for n = 4 but block 7 for m = 6. k must not exceed m or n, and the records must not
// overlap.
void copyBlocks(double* dst, int32_t m, const double* src, int32_t n, int32_t k) {
  for (int32_t i = 0; i + 1 < k; ++i)
    for (int32_t j = 0; j + 1 < k; ++j)
      memcpy(dst + (static_cast<size_t>(i) * (m - 1) + j) * kBlockSize,
             src + (static_cast<size_t>(i) * (n - 1) + j) * kBlockSize,
             sizeof(double) * kBlockSize);
}

double pairCost(const double* block, const double* P, const double* R) {
  double Q[81], x[9], y[9], t[9];
  buildQ(Q, block);
  residuals(x, y, P, R);
  mulQ(t, Q, x);
  double c = dot9(x, t);
  mulQ(t, Q, y);
  return c + dot9(y, t);
}

// No estimate of P is needed, because the derivatives of the residuals in P depend on R alone.
// Each Q·v is formed once and reused for the whole column of products.
void addDiagonalProduct(double* M, const double* block, const double* R, int32_t stride) {
  double Q[81], vx[8][9], vy[8][9], qx[8][9], qy[8][9];
  buildQ(Q, block);
  derivP(vx, vy, R);
  for (int t = 0; t < kParams; ++t) {
    mulQ(qx[t], Q, vx[t]);
    mulQ(qy[t], Q, vy[t]);
  }
  for (int t = 0; t < kParams; ++t)
    for (int u = t; u < kParams; ++u)
      M[t * stride + u] += dot9(vx[t], qx[u]) + dot9(vy[t], qy[u]);
}

void subtractGradient(double* out, const double* block, const double* P, const double* R) {
  double Q[81], vx[8][9], vy[8][9], x[9], y[9], qx[9], qy[9];
  buildQ(Q, block);
  derivP(vx, vy, R);
  residuals(x, y, P, R);
  mulQ(qx, Q, x);
  mulQ(qy, Q, y);
  for (int t = 0; t < kParams; ++t) out[t] -= dot9(vx[t], qx) + dot9(vy[t], qy);
}

void addCrossProduct(double* M, const double* block, const double* P, const double* R,
                     int32_t stride) {
  double Q[81], px[8][9], py[8][9], rx[8][9], ry[8][9], qx[8][9], qy[8][9];
  buildQ(Q, block);
  derivP(px, py, R);
  derivR(rx, ry, P);
  for (int u = 0; u < kParams; ++u) {
    mulQ(qx[u], Q, rx[u]);
    mulQ(qy[u], Q, ry[u]);
  }
  for (int t = 0; t < kParams; ++t)
    for (int u = 0; u < kParams; ++u)
      M[t * stride + u] += dot9(px[t], qx[u]) + dot9(py[t], qy[u]);
}

void linearGradient(double* g, const double* m, const double* q) {
  // With R the identity, rx is q0 a + q1 b + q2 - c (q6 a + q7 b + 1). Times w a this sums to the
  // six terms of g[0]; the last, m[11], comes from the constant 1.
  g[0] = q[0] * m[5] + q[1] * m[6] + q[2] * m[1] - q[6] * m[15] - q[7] * m[17] - m[11];
  g[1] = q[0] * m[6] + q[1] * m[7] + q[2] * m[2] - q[6] * m[17] - q[7] * m[19] - m[13];
  g[2] = q[0] * m[1] + q[1] * m[2] + q[2] * m[0] - q[6] * m[11] - q[7] * m[13] - m[3];
  g[3] = q[3] * m[5] + q[4] * m[6] + q[5] * m[1] - q[6] * m[16] - q[7] * m[18] - m[12];
  g[4] = q[3] * m[6] + q[4] * m[7] + q[5] * m[2] - q[6] * m[18] - q[7] * m[20] - m[14];
  g[5] = q[3] * m[1] + q[4] * m[2] + q[5] * m[0] - q[6] * m[12] - q[7] * m[14] - m[4];
  g[6] = -q[0] * m[15] - q[1] * m[17] - q[2] * m[11] - q[3] * m[16] - q[4] * m[18] -
         q[5] * m[12] + q[6] * (m[27] + m[28]) + q[7] * (m[30] + m[31]) + m[21] + m[22];
  g[7] = -q[0] * m[17] - q[1] * m[19] - q[2] * m[13] - q[3] * m[18] - q[4] * m[20] -
         q[5] * m[14] + q[6] * (m[30] + m[31]) + q[7] * (m[33] + m[34]) + m[24] + m[25];
}

void addLinearProduct(double* M, const double* m, int32_t s) {
  // Rows 0-2 and 3-5 share the moments of (a, b, 1); their coupling with q6, q7 carries c or d.
  const double sym[6] = {m[5], m[6], m[1], m[7], m[2], m[0]};
  const double cpl[2][6] = {{m[15], m[17], m[17], m[19], m[11], m[13]},
                            {m[16], m[18], m[18], m[20], m[12], m[14]}};
  // h = 0 takes the rx rows with c and h = 1 the ry rows with d. Nothing is added between rows 0-2
  // and 3-5, since no residual holds parameters of both groups.
  for (int h = 0; h < 2; ++h) {
    int o = 3 * h;
    M[o * s + o] += sym[0];
    M[o * s + o + 1] += sym[1];
    M[o * s + o + 2] += sym[2];
    M[(o + 1) * s + o + 1] += sym[3];
    M[(o + 1) * s + o + 2] += sym[4];
    M[(o + 2) * s + o + 2] += sym[5];
    for (int r = 0; r < 3; ++r) {
      M[(o + r) * s + 6] -= cpl[h][2 * r];
      M[(o + r) * s + 7] -= cpl[h][2 * r + 1];
    }
  }
  M[6 * s + 6] += m[27] + m[28];
  M[6 * s + 7] += m[30] + m[31];
  M[7 * s + 7] += m[33] + m[34];
}

// These are the terms of linearGradient that hold no parameter, negated, so the two functions must
// change together. The entries are assigned, not added.
void linearRhs(double* rhs, const double* m) {
  rhs[0] = m[11];
  rhs[1] = m[13];
  rhs[2] = m[3];
  rhs[3] = m[12];
  rhs[4] = m[14];
  rhs[5] = m[4];
  rhs[6] = -(m[21] + m[22]);
  rhs[7] = -(m[24] + m[25]);
}

namespace {

const double kIdentitySet[kParams] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};

bool allZero(const double* block) {
  for (int i = 0; i < kBlockSize; ++i)
    if (block[i] != 0.0) return false;
  return true;
}

// The gradient g of ½ C and, with a restraint, the pair's cost c = ½ C and the derivatives D1, D2
// of the restraint exponent, into the right-hand side and the image's diagonal block M.
void addGradientTerms(double* rhs, double* M, int32_t stride, const double* g, double c,
                      const double* D1, const double* D2) {
  if (D1 == nullptr) {
    for (int t = 0; t < kParams; ++t) rhs[t] -= g[t];
    return;
  }
  for (int t = 0; t < kParams; ++t) {
    rhs[t] -= g[t] + c * D1[t];
    // D2 takes the place that the product of two D1 entries has off the diagonal, and the two
    // mixed terms with g are equal here, hence the factor 2.
    M[t * stride + t] += 2.0 * g[t] * D1[t] + c * D2[t];
    for (int u = t + 1; u < kParams; ++u)
      M[t * stride + u] += c * D1[t] * D1[u] + D1[t] * g[u] + g[t] * D1[u];
  }
}

void gradientOf(double* g, const double* block, const double* P, const double* R) {
  double neg[kParams] = {0, 0, 0, 0, 0, 0, 0, 0};
  subtractGradient(neg, block, P, R);
  for (int t = 0; t < kParams; ++t) g[t] = -neg[t];
}

}  // namespace

// M and rhs are added to and not cleared, so the caller prepares them, normally with zeros.
// Nothing is written below the diagonal of M, because j > k puts each coupling block above it.
void buildNormalEquations(const double* blocks, const double* current, int32_t n, double* M,
                          double* rhs, const double* D1, const double* D2) {
  const int32_t N = kParams * (n - 1);
  const bool restrained = D1 != nullptr;
  for (int32_t k = 1; k < n; ++k) {
    const int32_t bk = kParams * (k - 1);
    const double* qk = current + bk;
    const double* D1k = restrained ? D1 + bk : nullptr;
    const double* D2k = restrained ? D2 + bk : nullptr;
    double* Mkk = M + static_cast<size_t>(bk) * N + bk;
    const double* blk = blocks + static_cast<size_t>(pairBlock(n, 0, k)) * kBlockSize;
    if (!allZero(blk)) {
      double g[kParams];
      linearGradient(g, blk, qk);
      double c = restrained ? 0.5 * pairCost(blk, qk, kIdentitySet) : 0.0;
      addGradientTerms(rhs + bk, Mkk, N, g, c, D1k, D2k);
      addLinearProduct(Mkk, blk, N);
    }
    for (int32_t j = k + 1; j < n; ++j) {
      blk = blocks + static_cast<size_t>(pairBlock(n, k, j)) * kBlockSize;
      if (allZero(blk)) continue;  // contributes nothing
      const int32_t bj = kParams * (j - 1);
      const double* qj = current + bj;
      const double* D1j = restrained ? D1 + bj : nullptr;
      const double* D2j = restrained ? D2 + bj : nullptr;
      double* Mjj = M + static_cast<size_t>(bj) * N + bj;
      // For n = 3, k = 1, j = 2 the matrix is 16 x 16, bk is 0 and bj is 8, so Mkj starts at row
      // 0, column 8.
      double* Mkj = M + static_cast<size_t>(bk) * N + bj;
      double c = restrained ? 0.5 * pairCost(blk, qk, qj) : 0.0;
      double sw[kBlockSize], gk[kParams], gj[kParams];
      // addDiagonalProduct and gradientOf differentiate the (a, b) side, so image j is put on that
      // side by exchanging the block's roles and passing the two parameter sets in reverse.
      swapBlock(sw, blk);
      addDiagonalProduct(Mkk, blk, qj, N);
      addDiagonalProduct(Mjj, sw, qk, N);
      gradientOf(gk, blk, qk, qj);
      gradientOf(gj, sw, qj, qk);
      addGradientTerms(rhs + bk, Mkk, N, gk, c, D1k, D2k);
      addGradientTerms(rhs + bj, Mjj, N, gj, c, D1j, D2j);
      if (restrained)
        for (int t = 0; t < kParams; ++t)
          for (int u = 0; u < kParams; ++u)
            Mkj[t * N + u] += c * D1k[t] * D1j[u] + D1k[t] * gj[u] + gk[t] * D1j[u];
      addCrossProduct(Mkj, blk, qk, qj, N);
    }
  }
}

bool factorCholesky(double* M, int32_t N, double minRadicand, double rel, double offset) {
  for (int32_t p = 0; p < N; ++p) {
    double* Lp = M + static_cast<size_t>(p) * N;
    // Row p of L comes from the rows above it: Lr[p] is still input, while Lr[t] and Lp[t] are
    // finished entries of L. For an upper triangle of 4, 2 and 5, L10 is 2 / 2 = 1, and the
    // radicand 5 - 1 = 4 gives 2 on the diagonal.
    for (int32_t r = 0; r < p; ++r) {
      const double* Lr = M + static_cast<size_t>(r) * N;
      double s = Lr[p];
      for (int32_t t = 0; t < r; ++t) s -= Lr[t] * Lp[t];
      Lp[r] = s / Lr[r];
    }
    double rad = Lp[p];
    for (int32_t r = 0; r < p; ++r) rad -= Lp[r] * Lp[r];
    // Lp[p] still holds the input entry here, so the tests must precede the assignment below. The
    // negated comparisons make a NaN fail too. A parameter without data, whose radicand and entry
    // both equal offset, gives 0 > 0 and fails. On failure the earlier rows are already
    // overwritten.
    if (!(rad >= minRadicand) || !(rad - offset > rel * (Lp[p] - offset))) return false;
    Lp[p] = kvx_qnl_RawDouble_sqrt(rad);
  }
  return true;
}

bool solveCholesky(double* x, const double* L, const double* b, int32_t N, double minDiagonal) {
  for (int32_t p = 0; p < N; ++p) {
    const double* Lp = L + static_cast<size_t>(p) * N;
    // L.y = b is solved first, with y kept in x. b[p] is read before x[p] is written and not
    // again, so x and b may be the same array.
    double s = b[p];
    for (int32_t r = 0; r < p; ++r) s -= Lp[r] * x[r];
    x[p] = s / Lp[p];
  }
  for (int32_t p = N - 1; p >= 0; --p) {
    double d = L[static_cast<size_t>(p) * N + p];
    // By now x has been overwritten, so its contents count only when the result is true.
    if (!(d >= minDiagonal || d <= -minDiagonal)) return false;
    double s = x[p];
    for (int32_t q = p + 1; q < N; ++q) s -= L[static_cast<size_t>(q) * N + p] * x[q];
    x[p] = s / d;
  }
  return true;
}

bool setToHomography(double* h, const double* q) {
  double det2 = q[0] * q[4] - q[1] * q[3];
  if (!(det2 >= 1e-16 || det2 <= -1e-16)) return false;
  // det2 is the last entry of Q's adjugate, so dividing the adjugate by it gives the scaled
  // inverse and the full determinant cancels out. For the identity with q2 = 5, h2 becomes -5. h
  // must not overlap q, which is read while h is filled.
  double f = 1.0 / det2;
  h[0] = f * (q[4] - q[5] * q[7]);
  h[1] = f * (q[2] * q[7] - q[1]);
  h[2] = f * (q[1] * q[5] - q[2] * q[4]);
  h[3] = f * (q[5] * q[6] - q[3]);
  h[4] = f * (q[0] - q[2] * q[6]);
  h[5] = f * (q[2] * q[3] - q[0] * q[5]);
  h[6] = f * (q[3] * q[7] - q[4] * q[6]);
  h[7] = f * (q[1] * q[6] - q[0] * q[7]);
  h[8] = det2 * f;
  return true;
}

bool homographyToSet(double* q, const double* h) {
  // The same adjugate: the inverse of a homography with h22 = 1, divided by its minor.
  double t[9];
  if (!setToHomography(t, h)) return false;
  for (int i = 0; i < kParams; ++i) q[i] = t[i];
  return true;
}

void loadReal(double* h, const Mvec8Real* H) { kvx_mvec8::load(*H, h); }

void loadF32(double* h, const Mvec8F32* H) {
  const double s = 1.0 / 32768.0;
  const int32_t e[9] = {H->h00, H->h01, H->h02, H->h10, H->h11, H->h12, H->h20, H->h21, H->h22};
  for (int t = 0; t < 9; ++t) h[t] = e[t] * s;
}

void storeF32(Mvec8F32* H, const double* h) {
  int32_t* e[9] = {&H->h00, &H->h01, &H->h02, &H->h10, &H->h11,
                   &H->h12, &H->h20, &H->h21, &H->h22};
  for (int t = 0; t < 9; ++t) *e[t] = roundToInt32(h[t] * 32768.0);
}

namespace {

KvxResult outputEntries(const double* current, int32_t n, double* h, int32_t i) {
  static const double kId[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The identity goes in before the tests, so the error returns leave a complete matrix. It also
  // stays when setToHomography refuses the set and leaves h untouched.
  memcpy(h, kId, sizeof kId);
  if (current == nullptr) return KVX_QNL_ERROR_STATE;
  if (i < 0 || i >= n) return KVX_QNL_ERROR_ARGUMENT;
  if (i != 0) setToHomography(h, current + static_cast<size_t>(i - 1) * kParams);
  return KVX_QNL_OK;
}

}  // namespace

KvxResult outputReal(const double* current, int32_t n, Mvec8Real* H, int32_t i) {
  double h[9];
  KvxResult r = outputEntries(current, n, h, i);
  kvx_qnl_Mvec8Real_setIdentity(H);
  kvx_mvec8::store(H, h);
  return r;
}

KvxResult outputF32(const double* current, int32_t n, Mvec8F32* H, int32_t i) {
  double h[9];
  KvxResult r = outputEntries(current, n, h, i);
  kvx_qnl_Mvec8F32_setIdentity(H);
  storeF32(H, h);
  return r;
}

}  // namespace kvx_milsm
