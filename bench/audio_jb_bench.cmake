# audio_jb_bench measures the RTC audio jitter buffer's playout beside bare
# libopus decoding of the same packets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(${name} PRIVATE vexa mav_test_time PkgConfig::OPUS)
