# The free-port helper of the loopback test peer.
target_link_libraries(http_client_bench PRIVATE mav_https_fake)
