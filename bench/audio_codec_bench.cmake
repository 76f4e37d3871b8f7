# audio_codec_bench measures the engine's Opus and AAC encoders beside bare
# libopus and bare libavcodec loops of the same settings.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${name} PRIVATE mav_common_audio PkgConfig::OPUS
                      PkgConfig::AVCODEC)
