# bgm_mixer_bench pulls the music mixer beside a naive saturating add.
target_link_libraries(${name} PRIVATE mav_audio mav_common_audio)
