# mp4_writer_bench drives the local recorder's MP4 writer; it reads its
# inputs with libavformat.
target_link_libraries(${name} PRIVATE mavel_sdk_common)
