# Reference: OpenCV's DIS optical flow (video module).
find_package(OpenCV REQUIRED COMPONENTS core imgproc video)
target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_LIBS})
