# video_effects_bench runs the publish-side effect stages on Mesa's OpenGL
# ES beside libavfilter's lut3d, overlay and bilateral on one thread.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_AVFILTER REQUIRED IMPORTED_TARGET libavfilter
                  libavutil)
target_link_libraries(${name} PRIVATE mav_video mavel_base
                      PkgConfig::BENCH_AVFILTER)
