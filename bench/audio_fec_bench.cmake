# audio_fec_bench measures the audio group code beside libjerasure (same matrix).
find_path(AUDIO_JERASURE_BENCH_INCLUDE_DIR jerasure.h)
find_library(AUDIO_JERASURE_BENCH_LIBRARY Jerasure)
find_library(AUDIO_GF_COMPLETE_BENCH_LIBRARY gf_complete)
target_link_libraries(${name} PRIVATE vexa ${AUDIO_JERASURE_BENCH_LIBRARY}
                      ${AUDIO_GF_COMPLETE_BENCH_LIBRARY})
target_include_directories(${name} PRIVATE ${AUDIO_JERASURE_BENCH_INCLUDE_DIR}
                           ${AUDIO_JERASURE_BENCH_INCLUDE_DIR}/jerasure)
