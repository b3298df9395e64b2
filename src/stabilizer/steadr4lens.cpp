#include "stabilizer/steadr4lens.h"

#include <string.h>

#include "base/rawdouble.h"

namespace kvx_lens {

double lookup(const double* table, int32_t length, double p) {
  if (table == nullptr || length < 1) return 1.0;
  if (!(p >= 0.0)) return table[0];  // negative or not a number
  if (!(p < static_cast<double>(length - 1))) return table[length - 1];
  const int32_t k = static_cast<int32_t>(p);
  const double t = p - k;
  return (1.0 - t) * table[k] + t * table[k + 1];
}

}  // namespace kvx_lens

using kvx_lens::lookup;

namespace {

constexpr double kPi = 3.141592653589793;
// Newton steps allowed per inverse entry: a polynomial whose r * D(r) is not monotonic may never
// settle within 0.01 pixel; the last estimate then stands.
constexpr int32_t kMaxNewtonSteps = 64;
// Longest table: 2^24 entries (three tables of 128 MiB would exceed any heap anyway).
constexpr double kMaxLength = 16777216.0;

bool finite(double v) { return v - v == 0.0; }

void freeTable(Env* env, double** t) {
  if (*t != nullptr && !KVX_QNL_FAILED(kvx_qnl_Heap2_free(env, *t))) *t = nullptr;
}

double distance(double x0, double y0, double x1, double y1) {
  return kvx_qnl_RawDouble_hypot(x1 - x0, y1 - y0);
}

// Whether r * D(r) rises with a positive slope over the entries the frame needs: radii up to the
// farthest corner R, and radii whose distorted radius is up to R (beyond R for a barrel lens),
// one entry more for the interpolation; at most the whole table. Elsewhere the inverse is not
// needed for points of the frame and may not exist.
bool risesOverTheFrame(const Steadr4_Lens* L, double R) {
  const double* D = L->distortion;
  const double* E = L->derivative;
  for (int32_t k = 0; k < L->length; ++k) {
    if (!(E[k] > 0.0) || !finite(E[k]) || !finite(D[k])) return false;
    if (k > 0 && !(k * D[k] > (k - 1) * D[k - 1])) return false;
    if (k > R + 1.0 && k * D[k] > R + 1.0) break;
  }
  return true;
}

void buildInverse(Steadr4_Lens* L) {
  const int32_t N = L->length;
  const double* D = L->distortion;
  const double* E = L->derivative;
  double* A = L->inverse;
  if (N < 2) {  // no interval to solve on
    for (int32_t j = 0; j < N; ++j) A[j] = 1.0 / D[j];
    return;
  }
  double r = 0.0;
  for (int32_t j = 0; j < N; ++j) {
    const double rho = j;
    double ratio = 1.0 / D[j];
    // D = 0 gives no starting ratio: start from the estimate carried over instead.
    if (!finite(ratio)) ratio = j > 0 ? r / rho : 1.0;
    for (int32_t step = 0; step < kMaxNewtonSteps; ++step) {
      A[j] = ratio;
      // The estimate may stand at N - 1 after the increment below: evaluate on the last
      // interval then (t = 1 gives the last entry exactly) instead of reading past the table.
      int32_t k = static_cast<int32_t>(r);
      if (k > N - 2) k = N - 2;
      const double t = r - k;
      const double f = t * (k + 1) * D[k + 1] + (1.0 - t) * k * D[k];
      const double s = (1.0 - t) * E[k] + t * E[k + 1];
      // Where r * D(r) does not rise there is no Newton step: the estimate stands.
      if (!(s > 0.0) || !finite(s)) break;
      r = r - (f - rho) / s;
      if (!(r >= 0.0)) r = 0.0;  // also not a number
      if (r > N - 2) r = N - 2;
      const double dev = ratio * rho - r;
      if (j == 0 || (dev < 0.01 && dev > -0.01)) break;  // entry 0 has no ratio r / 0
      ratio = r / rho;
    }
    r = r + 1.0;
  }
}

}  // namespace

uint32_t kvx_qnl_Steadr4_Lens_getBufferSize(int32_t width, int32_t height) {
  const double n = kvx_qnl_RawDouble_hypot(static_cast<double>(width) - 1.0,
                                           static_cast<double>(height) - 1.0) * 4.0;
  const double bytes = 16384.0 + static_cast<double>(static_cast<int64_t>(n < 1e15 ? n : 1e15)) * 24.0;
  return bytes < 4294967295.0 ? static_cast<uint32_t>(bytes) : 0xFFFFFFFFu;
}

KvxResult kvx_qnl_construct_Steadr4_Lens(Steadr4_Lens* lens, Env* env) {
  if (lens == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(lens, 0, sizeof(*lens));
  lens->env = env;
  lens->radiusScale = 1.0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_destruct_Steadr4_Lens(Steadr4_Lens* lens) {
  if (lens == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A table whose free fails keeps its pointer, so that a later destruct can return it.
  freeTable(lens->env, &lens->inverse);
  freeTable(lens->env, &lens->distortion);
  freeTable(lens->env, &lens->derivative);
  lens->length = 0;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_init(Steadr4_Lens* lens, int32_t width, int32_t height,
                                    double centreX, double centreY, int32_t meshWidth,
                                    int32_t meshHeight, double meshCentreX, double meshCentreY,
                                    int32_t refWidth, int32_t refHeight, const double* coef,
                                    int32_t n) {
  if (lens == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  lens->left = 0;
  lens->top = 0;
  lens->right = width;
  lens->bottom = height;
  lens->width = width;
  lens->height = height;
  lens->centreX = centreX;
  lens->centreY = centreY;
  lens->meshWidth = meshWidth;
  lens->meshHeight = meshHeight;
  lens->meshCentreX = meshCentreX;
  lens->meshCentreY = meshCentreY;
  lens->refWidth = refWidth;
  lens->refHeight = refHeight;
  if (n > kSteadr4LensMaxCoefficients) return KVX_QNL_ERROR_UNSUPPORTED;
  if (n < 0 || (n > 0 && coef == nullptr) || !finite(centreX) || !finite(centreY))
    return KVX_QNL_ERROR_ARGUMENT;
  lens->coefCount = n;
  for (int32_t k = 0; k < n; ++k) lens->coef[k] = coef[k];

  const double corners[4][2] = {
      {double(lens->left), double(lens->top)}, {double(lens->right), double(lens->top)},
      {double(lens->left), double(lens->bottom)}, {double(lens->right), double(lens->bottom)}};
  double R = distance(centreX, centreY, corners[0][0], corners[0][1]);
  for (int c = 1; c < 4; ++c) {
    const double d = distance(centreX, centreY, corners[c][0], corners[c][1]);
    if (d > R) R = d;
  }
  if (!(4.0 * R < kMaxLength)) return KVX_QNL_ERROR_MEMORY;
  const int32_t N = static_cast<int32_t>(4.0 * R);

  freeTable(lens->env, &lens->inverse);
  freeTable(lens->env, &lens->distortion);
  freeTable(lens->env, &lens->derivative);
  lens->length = 0;
  const uint32_t bytes = static_cast<uint32_t>(N > 0 ? N : 1) * sizeof(double);
  if (lens->inverse == nullptr)
    lens->inverse = static_cast<double*>(kvx_qnl_Heap2_malloc(lens->env, bytes));
  if (lens->distortion == nullptr)
    lens->distortion = static_cast<double*>(kvx_qnl_Heap2_malloc(lens->env, bytes));
  if (lens->derivative == nullptr)
    lens->derivative = static_cast<double*>(kvx_qnl_Heap2_malloc(lens->env, bytes));
  if (lens->inverse == nullptr || lens->distortion == nullptr || lens->derivative == nullptr)
    return KVX_QNL_ERROR_MEMORY;
  if (N < 1) return KVX_QNL_OK;
  lens->length = N;

  const double Rd = kvx_qnl_RawDouble_hypot(width - 0.5, height - 0.5);
  for (int32_t i = 0; i < N; ++i) {
    const double u = i / (Rd / 2);
    double D = 0.0, E = 0.0, p = 1.0;
    for (int32_t k = 0; k < n; ++k) {
      D += lens->coef[k] * p;
      E += (k + 1) * lens->coef[k] * p;
      p *= u;
    }
    lens->distortion[i] = D;
    lens->derivative[i] = E;
  }
  if (!risesOverTheFrame(lens, R)) {
    lens->length = 0;  // no tables: the services take ratio 1
    return KVX_QNL_ERROR_ARGUMENT;
  }
  buildInverse(lens);
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_correctViewAngle(Steadr4_Lens* lens, double* out, double degrees,
                                                int32_t kind) {
  if (lens == nullptr || out == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  double h;
  switch (kind) {
    case 0: h = lens->width * 0.5 - 0.5; break;
    case 1: h = lens->height * 0.5 - 0.5; break;
    case 2: h = kvx_qnl_RawDouble_hypot(lens->width - 0.5, lens->height - 0.5) * 0.5; break;
    default: h = 1.0; break;
  }
  const double ratio = lookup(lens->inverse, lens->length, h / lens->radiusScale);
  const double a = degrees * kPi / 180.0;
  *out = 2.0 * kvx_qnl_RawDouble_atan(ratio * kvx_qnl_RawDouble_tan(a / 2.0)) * 180.0 / kPi;
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_calcPolygon(Steadr4_Lens* lens, DeshakerOutputPolygon* poly,
                                           int32_t w, int32_t h, int32_t n) {
  if (lens == nullptr || poly == nullptr || n < 0 || n > kDeshakerPolygonMaxPoints)
    return KVX_QNL_ERROR_ARGUMENT;
  poly->count = n;
  DeshakerPolygonPoint* p = poly->points;
  for (int32_t i = 0; i < n; ++i) p[i] = DeshakerPolygonPoint{0.0, 0.0};
  if (n >= 4) {
    const int64_t q = n / 4, hw = w / 2, hh = h / 2, sx = 2 * hw - 1, sy = 2 * hh - 1;
    for (int64_t j = 0; j < q; ++j) {
      p[j] = DeshakerPolygonPoint{double(j * sx / q - hw), double(-hh)};
      p[q + j] = DeshakerPolygonPoint{double(hw - 1), double(j * sy / q - hh)};
      p[2 * q + j] = DeshakerPolygonPoint{double((q - j) * sx / q - hw), double(hh - 1)};
      p[3 * q + j] = DeshakerPolygonPoint{double(-hw), double((q - j) * sy / q - hh)};
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const double x = p[i].x + 0.5, y = p[i].y + 0.5;
    const double r = kvx_qnl_RawDouble_hypot(x, y);
    const double ratio = lookup(lens->distortion, lens->length, r * lens->radiusScale);
    p[i].x = ratio * x - 0.5;
    p[i].y = ratio * y - 0.5;
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithCorrection(Steadr4_Lens* lens,
                                                                  Renderer2_Params* mesh,
                                                                  const Mvec8Real* H) {
  if (lens == nullptr || mesh == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const KvxResult r = kvx_qnl_Renderer2_Params_setMvec8Real(mesh, H);
  if (r != KVX_QNL_OK) return r;
  const int32_t n = mesh->nx * mesh->ny;
  for (int32_t i = 0; i < n; ++i) {
    const double dx = mesh->srcX[i] - lens->centreX, dy = mesh->srcY[i] - lens->centreY;
    // The lookup holds a radius past the table at its last entry.
    const double ratio = lookup(lens->inverse, lens->length,
                                kvx_qnl_RawDouble_hypot(dx, dy) * lens->radiusScale);
    mesh->srcX[i] = lens->centreX + ratio * dx;
    mesh->srcY[i] = lens->centreY + ratio * dy;
  }
  return KVX_QNL_OK;
}

KvxResult kvx_qnl_Steadr4_Lens_setMvec8RealToParamsWithDistortion(Steadr4_Lens* lens,
                                                                  Renderer2_Params* mesh,
                                                                  const Mvec8Real* H) {
  if (lens == nullptr || mesh == nullptr || H == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // A mesh frame of no extent has no rescaling to the reference size: offsets are taken as they
  // stand.
  const double sx = lens->meshWidth > 0 ? double(lens->refWidth) / lens->meshWidth : 1.0;
  const double sy = lens->meshHeight > 0 ? double(lens->refHeight) / lens->meshHeight : 1.0;
  const int32_t n = mesh->nx * mesh->ny;
  for (int32_t i = 0; i < n; ++i) {
    const double dx = mesh->dstX[i] - lens->meshCentreX, dy = mesh->dstY[i] - lens->meshCentreY;
    const double ratio = lookup(lens->distortion, lens->length,
                                kvx_qnl_RawDouble_hypot(dx * sx, dy * sy) * lens->radiusScale);
    const KvxResult r =
        kvx_qnl_Mvec8Real_trans2DReal(H, &mesh->srcX[i], &mesh->srcY[i],
                                      lens->meshCentreX + ratio * dx, lens->meshCentreY + ratio * dy);
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}
