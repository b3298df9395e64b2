# OpenCV's guided filter (contrib module ximgproc) is the reference of the classic form (host only).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenCV REQUIRED COMPONENTS core imgproc ximgproc)
  target_include_directories(${KVX_TEST_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(${KVX_TEST_TARGET} PRIVATE ${OpenCV_LIBS})
  target_compile_definitions(${KVX_TEST_TARGET} PRIVATE KVX_TEST_HAVE_OPENCV=1)
endif()
