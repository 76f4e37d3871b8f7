# h264_encoder_bench runs the encoder library; x264 and ffmpeg are programs
# it calls when they are installed.
target_link_libraries(${name} PRIVATE mav_codec)
