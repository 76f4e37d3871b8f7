# local_audio_channel_bench measures the local audio channel beside a bare
# libopus loop.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
target_link_libraries(${name} PRIVATE vexa mav_common_audio PkgConfig::OPUS)
