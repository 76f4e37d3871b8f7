# audio_toolbox_bench: the toolbox's pieces beside plain loops and outside
# libraries (KISS FFT, libswresample) in one run; the cases of each piece
# sit in bench/audio_toolbox/.
file(GLOB audio_toolbox_bench_srcs CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/audio_toolbox/*.cc)
target_sources(${name} PRIVATE ${audio_toolbox_bench_srcs})
target_link_libraries(${name} PRIVATE mav_common_audio)
# The resampler cases compare against libswresample's swr_convert.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample
                  libavutil)
target_link_libraries(${name} PRIVATE PkgConfig::BENCH_SWRESAMPLE)
# KISS FFT: the anchor of the FFT case.
pkg_check_modules(KISSFFT_ANCHOR REQUIRED IMPORTED_TARGET kissfft-float)
target_link_libraries(${name} PRIVATE PkgConfig::KISSFFT_ANCHOR)
