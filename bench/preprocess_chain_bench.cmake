# preprocess_chain_bench runs the preprocess chain's colour conversions on
# Mesa's OpenGL ES beside libswscale's NV12 -> RGBA -> I420 on one thread.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_CHAIN_SWSCALE REQUIRED IMPORTED_TARGET libswscale
                  libavutil)
target_link_libraries(${name} PRIVATE mav_video mavel_base
                      PkgConfig::BENCH_CHAIN_SWSCALE)
