include(${CMAKE_CURRENT_LIST_DIR}/with_opencv.cmake)
