target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the feed helpers
# The short run of the test suite soaks a few hundred frames; the full 10,000 run by hand.
set_tests_properties(bench_soak_runs PROPERTIES ENVIRONMENT KVX_SOAK_FRAMES=300)
