# The push-to-talk test drives an X display of its own and plays the game's
# window with Xlib.
if(TARGET voice_ptt_x11_test)
  target_link_libraries(voice_ptt_x11_test PRIVATE PkgConfig::ZUL_XI)
endif()
