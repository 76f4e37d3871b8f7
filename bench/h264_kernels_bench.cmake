# h264_kernels_bench measures the encoder's pixel kernels, portable and
# accelerated, as the kernel table holds them.
target_link_libraries(${name} PRIVATE mav_codec)
