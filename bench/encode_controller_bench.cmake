# encode_controller_bench runs the encode controller with the software
# encoder beside the bare encoder; ffmpeg makes the clip when installed.
target_link_libraries(${name} PRIVATE mav_video mav_codec)
