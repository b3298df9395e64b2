# Digests are checked byte for byte against OpenSSL on the host; ARM uses known answers only.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(${KVX_TEST_TARGET} PRIVATE OpenSSL::Crypto)
  target_compile_definitions(${KVX_TEST_TARGET} PRIVATE KVX_TEST_HAVE_OPENSSL=1)
endif()
