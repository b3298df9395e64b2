# The golden vectors live beside the test; every configuration reads the same file.
target_compile_definitions(${KVX_TEST_TARGET} PRIVATE
  KVX_NUMERIC_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/numeric_golden.txt")
