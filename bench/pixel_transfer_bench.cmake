# pixel_transfer_bench measures the pixel transfer session; libswscale,
# when installed (libswscale-dev), runs beside them as the anchor.
target_link_libraries(${name} PRIVATE mav_video)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SWSCALE IMPORTED_TARGET libswscale libavutil)
if(BENCH_SWSCALE_FOUND)
  target_compile_definitions(${name} PRIVATE PIXEL_BENCH_HAS_SWSCALE)
  target_link_libraries(${name} PRIVATE PkgConfig::BENCH_SWSCALE)
endif()
