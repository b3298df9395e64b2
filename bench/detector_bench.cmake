# Reference: OpenCV's corner detector, pyramidal Lucas-Kanade flow and RANSAC homography.
find_package(OpenCV REQUIRED COMPONENTS core imgproc video calib3d)
target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_LIBS})
