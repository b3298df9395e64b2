# libyuv is the reference for plane copies and 2x box scaling in this benchmark only.
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE yuv)
