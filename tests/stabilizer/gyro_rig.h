// Test helper: a Steadr4_Gyro over its own Env, fed with constant-rate gyro samples.
#ifndef KVX_TESTS_STABILIZER_GYRO_RIG_H
#define KVX_TESTS_STABILIZER_GYRO_RIG_H

#include <vector>

#include "base/heap_env.h"
#include "stabilizer/steadr4gyro.h"

struct GyroRig {
  HeapEnv he{1u << 20};
  Steadr4_Gyro g;
  explicit GyroRig(int32_t w = 640, int32_t h = 480) {
    kvx_qnl_construct_Steadr4_Gyro(&g, &he.env);
    kvx_qnl_Steadr4_Gyro_init(&g, w, h);
  }
  ~GyroRig() { kvx_qnl_destruct_Steadr4_Gyro(&g); }
  GyroRig(const GyroRig&) = delete;
  GyroRig& operator=(const GyroRig&) = delete;
  // Samples of the constant rate (wx, wy, wz) every `step` ns over [from, to].
  KvxResult feed(double wx, double wy, double wz, int64_t from, int64_t to, int64_t step) {
    std::vector<double> x, y, z;
    std::vector<int64_t> t;
    for (int64_t s = from; s <= to; s += step) {
      x.push_back(wx);
      y.push_back(wy);
      z.push_back(wz);
      t.push_back(s);
    }
    return kvx_qnl_Steadr4_Gyro_updateGyroData(&g, x.data(), y.data(), z.data(), t.data(),
                                               int32_t(t.size()));
  }
};

#endif
