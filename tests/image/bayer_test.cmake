# The demosaic's interior is checked against OpenCV's bilinear demosaic on the host.
include(${CMAKE_CURRENT_LIST_DIR}/with_opencv.cmake)
