find_package(OpenMP REQUIRED)
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE OpenMP::OpenMP_CXX)
