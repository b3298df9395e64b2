# OpenCV filter2D is the independent reference of the smoothing kernels (host builds only).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV REQUIRED COMPONENTS core imgproc)
  target_include_directories(${KVX_TEST_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(${KVX_TEST_TARGET} PRIVATE ${OpenCV_LIBS})
  target_compile_definitions(${KVX_TEST_TARGET} PRIVATE KVX_TEST_HAVE_OPENCV=1)
endif()
