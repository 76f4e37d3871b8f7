# video_packet_bench measures the video packet path beside libjerasure.
find_path(JERASURE_BENCH_INCLUDE_DIR jerasure.h)
find_library(JERASURE_BENCH_LIBRARY Jerasure)
find_library(GF_COMPLETE_BENCH_LIBRARY gf_complete)
target_link_libraries(${name} PRIVATE vexa ${JERASURE_BENCH_LIBRARY}
                      ${GF_COMPLETE_BENCH_LIBRARY})
target_include_directories(${name} PRIVATE ${JERASURE_BENCH_INCLUDE_DIR}
                           ${JERASURE_BENCH_INCLUDE_DIR}/jerasure)
