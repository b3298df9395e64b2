# Least-squares references from OpenCV on the host; the ARM build skips those tests.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV QUIET COMPONENTS core calib3d)
  if(OpenCV_FOUND)
    target_include_directories(${KVX_TEST_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
    target_link_libraries(${KVX_TEST_TARGET} PRIVATE ${OpenCV_LIBS})
    target_compile_definitions(${KVX_TEST_TARGET} PRIVATE KVX_TEST_HAVE_OPENCV=1)
  endif()
endif()
