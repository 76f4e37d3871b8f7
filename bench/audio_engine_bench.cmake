# audio_engine_bench measures the local audio stream's send step beside
# the bare resampler and mixing of the same data, a remote track pull, and
# the allocations of a call's capture and render paths on the audio I/O
# thread (the room's audio managers and local audio channel, a jitter
# buffer, the virtual sound card).
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(${name} PRIVATE mav_audio mav_common_audio
                      mavel_vexa_media vexa mav_test_time PkgConfig::OPUS)
