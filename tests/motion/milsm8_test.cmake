# The same host-only OpenCV references as the single-pair fitters.
include(${CMAKE_CURRENT_LIST_DIR}/lsm_test.cmake)
