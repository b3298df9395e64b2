# References: OpenCV's guided filter (contrib module ximgproc) and bilateral filter.
find_package(OpenCV REQUIRED COMPONENTS core imgproc ximgproc)
target_include_directories(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(${KVX_BENCH_TARGET} PRIVATE ${OpenCV_LIBS})
