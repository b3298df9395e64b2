#include "stabilizer/steadr4util.h"

namespace {

// m lowered to d truncated toward zero when d is below it; a distance that is not a finite
// number (a corner at infinity or nowhere) gives the lowest margin.
void lower(int32_t* m, double d) {
  if (!(d - d == 0.0)) {
    *m = INT32_MIN;
    return;
  }
  if (!(d < *m)) return;
  *m = d > -2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}

}  // namespace

KvxResult kvx_qnl_Steadr4_Util_calcCroppingQuadr(const Mvec8Real* H, double* quad,
                                                 const Rectangle* input, const Rectangle* output,
                                                 int32_t* margin) {
  if (H == nullptr || quad == nullptr || output == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (input != nullptr && (input->left >= input->right || input->top >= input->bottom))
    return KVX_QNL_ERROR_ARGUMENT;
  if (output->left >= output->right || output->top >= output->bottom)
    return KVX_QNL_ERROR_ARGUMENT;
  double lb = 0.0, tb = 0.0, rb = 0.0, bb = 0.0;
  if (input != nullptr) {
    lb = input->left;
    tb = input->top;
    rb = static_cast<double>(input->right) - 2.0;
    bb = static_cast<double>(input->bottom) - 2.0;
  }
  const double l = output->left, t = output->top;
  const double r = static_cast<double>(output->right) - 1.0;
  const double b = static_cast<double>(output->bottom) - 1.0;
  const double corners[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
  for (int i = 0; i < 4; ++i) {
    const KvxResult rc =
        kvx_qnl_Mvec8Real_trans2DReal(H, &quad[2 * i], &quad[2 * i + 1], corners[i][0],
                                      corners[i][1]);
    if (rc != KVX_QNL_OK) return rc;
  }
  int32_t m = 1073741824;
  lower(&m, quad[0] - lb);
  lower(&m, quad[1] - tb);
  lower(&m, rb - quad[2]);
  lower(&m, quad[3] - tb);
  lower(&m, quad[4] - lb);
  lower(&m, bb - quad[5]);
  lower(&m, rb - quad[6]);
  lower(&m, bb - quad[7]);
  if (margin != nullptr) *margin = m;
  return KVX_QNL_OK;
}
