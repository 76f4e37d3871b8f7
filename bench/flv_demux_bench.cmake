# flv_demux_bench drives the live player's FLV demuxer.
target_link_libraries(${name} PRIVATE mavel_live)
