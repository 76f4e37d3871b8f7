# local_video_channel_bench measures the local video channel beside a bare
# OpenSSL seal and libjerasure's parity of the same packets.
find_package(OpenSSL REQUIRED)
find_path(LVIDEO_JERASURE_BENCH_INCLUDE_DIR jerasure.h)
find_library(LVIDEO_JERASURE_BENCH_LIBRARY Jerasure)
find_library(LVIDEO_GF_COMPLETE_BENCH_LIBRARY gf_complete)
target_link_libraries(${name} PRIVATE vexa OpenSSL::Crypto
                      ${LVIDEO_JERASURE_BENCH_LIBRARY}
                      ${LVIDEO_GF_COMPLETE_BENCH_LIBRARY})
target_include_directories(${name} PRIVATE
                           ${LVIDEO_JERASURE_BENCH_INCLUDE_DIR}
                           ${LVIDEO_JERASURE_BENCH_INCLUDE_DIR}/jerasure)
