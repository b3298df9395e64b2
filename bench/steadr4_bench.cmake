# Reference: the same per-frame step with OpenCV's corner tracker, robust fit and warp.
find_package(OpenCV REQUIRED COMPONENTS core imgproc video calib3d)
target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_LIBS})
target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the sequence helpers
