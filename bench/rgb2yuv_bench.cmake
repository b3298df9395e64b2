# libyuv is a host-only reference for the conversion speed.
if(NOT CMAKE_CROSSCOMPILING)
  find_library(KVX_LIBYUV yuv)
  if(KVX_LIBYUV)
    target_link_libraries(${KVX_BENCH_TARGET} PRIVATE ${KVX_LIBYUV})
    target_compile_definitions(${KVX_BENCH_TARGET} PRIVATE KVX_BENCH_HAVE_LIBYUV=1)
  endif()
endif()
