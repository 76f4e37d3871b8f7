# packet_crypto_bench measures the room packet crypto beside a bare EVP loop.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE vexa OpenSSL::Crypto)
