# video_render_bench draws with the GL view renderer on Mesa's OpenGL ES
# (EGL surfaceless), beside libswscale's NV12-to-BGRA conversion.
target_link_libraries(${name} PRIVATE mav_video mavel_base)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_RENDER_SWSCALE REQUIRED IMPORTED_TARGET libswscale
                  libavutil)
target_link_libraries(${name} PRIVATE PkgConfig::BENCH_RENDER_SWSCALE)
