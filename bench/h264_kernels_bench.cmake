# h264_kernels_bench measures the encoder's portable pixel kernels.
target_link_libraries(${name} PRIVATE mav_codec)
