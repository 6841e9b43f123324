# gamma_check.exe: the gamma tables as quovix.exe computes them once its Direct3D device is
# made, compared with the native build's by tests/system/test_gamma_tables.py.
add_executable(gamma_check ${CMAKE_SOURCE_DIR}/tools/gamma_check/gamma_check_win.cpp
  ${CMAKE_SOURCE_DIR}/src/video/screen_device_win.cpp
  ${CMAKE_SOURCE_DIR}/src/video/device_recovery.cpp
  ${CMAKE_SOURCE_DIR}/src/video/picture_quads.cpp
  ${CMAKE_SOURCE_DIR}/src/video/gamma.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_data.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_file_win.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box_win.cpp)
target_include_directories(gamma_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_link_libraries(gamma_check PRIVATE d3d9 user32)
