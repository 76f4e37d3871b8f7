# h264_encoder_bench runs the encoder library beside libx264 in the same
# process; ffmpeg is a program it calls (clips, and the decodes the quality
# figures are read from) when it is installed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAV_X264 REQUIRED IMPORTED_TARGET x264)
target_link_libraries(${name} PRIVATE mav_codec PkgConfig::MAV_X264)
