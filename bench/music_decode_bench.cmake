# music_decode_bench measures the platform music reader beside a bare
# libavformat, libavcodec and libswresample loop on the same file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_BGM_AV REQUIRED IMPORTED_TARGET libavformat
                  libavcodec libswresample libavutil)
target_link_libraries(${name} PRIVATE mav_audio PkgConfig::BENCH_BGM_AV)
