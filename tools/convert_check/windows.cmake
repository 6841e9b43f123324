# The conversion paths as the 32-bit Windows build compiles them, checked under Wine against
# the plain path (tests/system/test_convert_paths.py).
file(GLOB CONVERT_CHECK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/video/convert*.cpp)
add_executable(convert_check ${CMAKE_SOURCE_DIR}/tools/convert_check/convert_check_win.cpp
  ${CONVERT_CHECK_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/video/gamma.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_data.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_file_win.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box_win.cpp)
target_include_directories(convert_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(convert_check PRIVATE user32)
