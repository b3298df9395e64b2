# Links OpenCV into ${KVX_TEST_TARGET} on the host, where its colour conversions bound the
# fixed-point results; cross builds go without.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV REQUIRED COMPONENTS core imgproc)
  target_link_libraries(${KVX_TEST_TARGET} PRIVATE ${OpenCV_LIBS})
  target_include_directories(${KVX_TEST_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(${KVX_TEST_TARGET} PRIVATE KVX_TEST_HAVE_OPENCV=1)
endif()
