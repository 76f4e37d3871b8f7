# remote_dispatch_bench times the remote receive path beside a bare EVP open
# loop over the same sealed packets.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE vexa OpenSSL::Crypto mav_test_time)
