# video_consumer_bench measures the video consumer beside a bare libavcodec
# loop (mav_video brings libavcodec); the stream is made by the ffmpeg
# program.
target_link_libraries(${name} PRIVATE mav_video)
