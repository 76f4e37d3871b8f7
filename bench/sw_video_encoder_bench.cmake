# sw_video_encoder_bench runs the software encoder and the encoder library
# it wraps; ffmpeg makes the clip when it is installed.
target_link_libraries(${name} PRIVATE mav_video mav_codec)
