# jb_ops_bench measures the jitter-buffer core's signal operations beside
# libopus decoding of the same audio.
find_path(OPUS_BENCH_INCLUDE_DIR opus.h PATH_SUFFIXES opus)
find_library(OPUS_BENCH_LIBRARY opus)
target_link_libraries(${name} PRIVATE mav_common_audio ${OPUS_BENCH_LIBRARY})
target_include_directories(${name} PRIVATE ${OPUS_BENCH_INCLUDE_DIR})
