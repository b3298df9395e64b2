# The sweep is long: ctest runs it as four shards that can run side by side.
set(kvx_oom_shards 4)
set_tests_properties(${KVX_TEST_TARGET} PROPERTIES
  ENVIRONMENT "GTEST_TOTAL_SHARDS=${kvx_oom_shards};GTEST_SHARD_INDEX=0")
math(EXPR kvx_oom_last "${kvx_oom_shards} - 1")
foreach(i RANGE 1 ${kvx_oom_last})
  add_test(NAME ${KVX_TEST_TARGET}_shard${i} COMMAND ${KVX_TEST_TARGET})
  set_tests_properties(${KVX_TEST_TARGET}_shard${i} PROPERTIES TIMEOUT 1200
    ENVIRONMENT "GTEST_TOTAL_SHARDS=${kvx_oom_shards};GTEST_SHARD_INDEX=${i}")
endforeach()
