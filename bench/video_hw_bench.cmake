# video_hw_bench runs the hardware encoder (on the compression session
# stand-in) beside libavcodec's libx264 coding the same BGRA pictures.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_BENCH_AV REQUIRED IMPORTED_TARGET libavcodec libavutil
                  libswscale)
target_link_libraries(${name} PRIVATE mav_video PkgConfig::HW_BENCH_AV)
