# The corpus of the public interface's fuzz target.
target_compile_definitions(${KVX_TEST_TARGET} PRIVATE
  KVX_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus/api")
