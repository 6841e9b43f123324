# A d3d9.dll in front of the system's real one that makes the device lost on cue and plays
# Windows' retrace and default timer.
add_library(d3d9_proxy SHARED ${CMAKE_SOURCE_DIR}/tools/d3d9_proxy/d3d9_proxy_win.cpp
            ${CMAKE_SOURCE_DIR}/tools/d3d9_proxy/windows_timing_win.cpp
            ${CMAKE_SOURCE_DIR}/tools/d3d9_proxy/d3d9_proxy.def)
set_target_properties(d3d9_proxy PROPERTIES OUTPUT_NAME d3d9 PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/d3d9_proxy)

# A console program that shows the proxy's timing by hand (windows_timing_win.cpp).
add_executable(d3d9_timing_check ${CMAKE_SOURCE_DIR}/tools/d3d9_proxy/timing_check_win.cpp)
target_link_libraries(d3d9_timing_check PRIVATE d3d9 winmm user32)
set_target_properties(d3d9_timing_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/d3d9_proxy)
