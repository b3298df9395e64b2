# The public header must compile as strict C99 with nothing included before it.
set(KVX_PUBLIC_HEADER_C ${CMAKE_CURRENT_LIST_DIR}/public_header.c)
target_sources(${KVX_TEST_TARGET} PRIVATE ${KVX_PUBLIC_HEADER_C})
set_source_files_properties(${KVX_PUBLIC_HEADER_C} PROPERTIES
  COMPILE_OPTIONS "-std=c99;-pedantic-errors;-Werror")
