# The conversion paths as the 32-bit Windows build compiles them, checked under Wine against
# the plain path (tests/system/test_convert_paths.py).
add_executable(convert_check ${CMAKE_SOURCE_DIR}/tools/convert_check/convert_check_win.cpp
  ${QUOVIX_LOGIC_SOURCES} ${CMAKE_SOURCE_DIR}/src/common/message_box_win.cpp)
target_include_directories(convert_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(convert_check PRIVATE user32)
