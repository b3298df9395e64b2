# The golden file lives beside the test source, read on every build (host and ARM alike).
target_compile_definitions(${KVX_TEST_TARGET} PRIVATE
  KVX_GOLDEN_FILE="${CMAKE_CURRENT_LIST_DIR}/pipeline_golden.txt")
