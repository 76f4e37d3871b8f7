# live_audio_pull_bench measures the live audio buffer's pull beside a bare
# AAC decode and SoundTouch loop on the same packets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
target_link_libraries(${name} PRIVATE mavel_live mav_common_audio
                      PkgConfig::BENCH_SOUNDTOUCH)
