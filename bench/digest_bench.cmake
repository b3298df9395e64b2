find_package(OpenSSL REQUIRED)
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE OpenSSL::Crypto)
