# audio_chain_bench measures the playout chain and the fine buffer beside
# the bare mixer of the same tracks.
target_link_libraries(${name} PRIVATE mav_audio mav_common_audio)
