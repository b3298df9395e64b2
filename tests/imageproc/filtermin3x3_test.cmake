# The second names of the minimum filter's variants and kernels are exported by the library.
set(kvx_nm ${CMAKE_NM})
if(NOT kvx_nm)
  set(kvx_nm nm)
endif()
set(kvx_min3x3_names)
foreach(v float yuv422YuyvToUint8 yuv422UyvyToUint8 yuv444YuvToUint8 yuv444UyvToUint8
          yuv444UvyToUint8)
  if(NOT v STREQUAL "float")
    list(APPEND kvx_min3x3_names kvx_qnl_ImageProc2_filterMin3x3_${v})
  endif()
  foreach(form rowKernelItem rowKernel rowKernelDesc bandKernelItem bandKernel bandKernelDesc)
    list(APPEND kvx_min3x3_names kvx_qnl_ImageProc2_filterMin3x3_${v}_${form})
  endforeach()
endforeach()
add_test(NAME library_exports_minimum_filter_second_names
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/tools/check_exported_names.sh ${kvx_nm}
    $<TARGET_FILE:kavex_quarnel> ${kvx_min3x3_names})
