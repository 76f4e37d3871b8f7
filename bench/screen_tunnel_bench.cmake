# screen_tunnel_bench drives the screen-share tunnel's transport and server.
target_link_libraries(${name} PRIVATE mav_video mav_shims)
