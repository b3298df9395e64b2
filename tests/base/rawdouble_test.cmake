# The library computes without the platform's maths library: it imports none of libm's names.
set(kvx_nm ${CMAKE_NM})
if(NOT kvx_nm)
  set(kvx_nm nm)
endif()
find_library(KVX_LIBM_SO NAMES libm.so.6 m)
add_test(NAME library_imports_no_libm
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/check_no_libm.sh ${kvx_nm} $<TARGET_FILE:kavex_quarnel>
    ${KVX_LIBM_SO})
