// The older stabiliser interface.
#include "api/steadrix5.h"

#include "base/result.h"

// Each list entry becomes a complete exported function; params and args bring their own
// parentheses, and the result code is passed back unchanged. The return type is fixed at uint32_t.
#define KVX_STEADRIX5_DEFINE_(name, params, args) \
  KVX_API uint32_t kavex_Steadrix5_##name params { return kavex_Quarnel_##name args; }
// No semicolon is needed, as the expansion is whole function definitions. Functions whose
// arguments or return type differ from this pattern are written out below.
KAVEX_STEADRIX5_FORWARDERS(KVX_STEADRIX5_DEFINE_)

KVX_API const char* kavex_Steadrix5_getVersion(void) { return KVX_STEADRIX5_VERSION; }

KVX_API uint32_t kavex_Steadrix5_getBufferSize(int32_t width, int32_t height, int32_t engineMode,
                                               int32_t detectorBudget) {
  // Format and processing mode are fixed here, so the caller chooses only the dimensions, engine
  // mode and detector budget.
  return kavex_Quarnel_getBufferSize(width, height, KAVEX_QUARNEL_FORMAT_YUV422_PLANAR, engineMode,
                                     detectorBudget, KAVEX_QUARNEL_PROCESS_STABILIZE);
}

KVX_API uint32_t kavex_Steadrix5_initialize(QuarnelHandle* handle, void* buffer,
                                            uint32_t bufferSize, int32_t width, int32_t height,
                                            int32_t outWidth, int32_t outHeight,
                                            const char* format, int32_t engineMode,
                                            int32_t quality) {
  const uint32_t r = kavex_Quarnel_initialize(handle, buffer, bufferSize, width, height, outWidth,
                                              outHeight, format, engineMode, quality);
  // The mode is set only after initialisation succeeded, and an initialisation error is returned
  // as it is. If setting the mode fails, its code is returned while the handle stays initialised.
  return r != KVX_QNL_OK ? r : kavex_Quarnel_setMode(handle, KAVEX_QUARNEL_PROCESS_STABILIZE);
}

KVX_API uint32_t kavex_Steadrix5_process(QuarnelHandle* handle, const ImageData* output,
                                         const ImageData* input, const ImageData* reference1) {
  // The null is the second reference, which this interface has no parameter for.
  return kavex_Quarnel_process(handle, output, input, reference1, nullptr);
}

KVX_API uint32_t kavex_Steadrix5_processEx(QuarnelHandle* handle, const ImageDataEx* output,
                                           const ImageDataEx* input,
                                           const ImageDataEx* reference1) {
  return kavex_Quarnel_processEx(handle, output, input, reference1, nullptr);
}

// Written by hand because it returns a signed index, where the forwarder macro would give it a
// uint32_t result.
KVX_API int32_t kavex_Steadrix5_getCurrentFrameIndex(QuarnelHandle* handle) {
  return kavex_Quarnel_getCurrentFrameIndex(handle);
}
