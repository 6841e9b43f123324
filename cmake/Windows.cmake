# The Windows build: quovix.exe and the tools that run beside it under Wine.
# SSE2 arithmetic, as the native build's: Direct3D sets the x87 unit of the thread that makes
# its device to single precision, which x87 arithmetic would then be computed in.
add_compile_options(-Wall -Wextra -O2 -mfpmath=sse -msse2)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 DIRECTINPUT_VERSION=0x0500)

# The host-side libusb0.dll (src/usb_host) is built on Linux by UsbHost.cmake, not into the exe.
list(FILTER QUOVIX_LOGIC_SOURCES EXCLUDE REGEX "/usb_host/")
# The workers wait on Windows' events here (worker_wait_win.cpp), not on condition variables.
list(FILTER QUOVIX_LOGIC_SOURCES EXCLUDE REGEX "/common/worker_wait\\.cpp$")
# Everything but the movie files' platform (which the test build changes) is compiled once
# for quovix.exe and its test build.
set(QUOVIX_MOVIE_SOURCE ${CMAKE_SOURCE_DIR}/src/capture/movie_file_win.cpp
                        ${CMAKE_SOURCE_DIR}/src/capture/recorder_win.cpp)
set(QUOVIX_SHARED_SOURCES ${QUOVIX_LOGIC_SOURCES} ${QUOVIX_WIN_SOURCES})
list(REMOVE_ITEM QUOVIX_SHARED_SOURCES ${QUOVIX_MOVIE_SOURCE})
add_library(quovix_objects OBJECT ${QUOVIX_SHARED_SOURCES})
target_include_directories(quovix_objects PUBLIC ${CMAKE_SOURCE_DIR}/src)
set(QUOVIX_WIN_LIBS d3d9 dinput dxguid winmm vfw32 msvfw32 avifil32 comctl32 gdi32 user32 ole32)

add_executable(quovix WIN32 $<TARGET_OBJECTS:quovix_objects> ${QUOVIX_MOVIE_SOURCE} ${CMAKE_SOURCE_DIR}/res/quovix.rc)
target_include_directories(quovix PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(quovix PRIVATE ${QUOVIX_WIN_LIBS})
set_target_properties(quovix PROPERTIES OUTPUT_NAME quovix)

# A test build, never shipped: the same program whose movie files end at 100 MB (about
# 255 frames at 60 a second) instead of 2 GB, and whose finished files take a second to
# complete (a full 2 GB file takes about 0.8 s), for the system test of the file split.
add_executable(quovix_split_test WIN32 $<TARGET_OBJECTS:quovix_objects> ${QUOVIX_MOVIE_SOURCE} ${CMAKE_SOURCE_DIR}/res/quovix.rc)
target_include_directories(quovix_split_test PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(quovix_split_test PRIVATE QUOVIX_SPLIT_TEST_LIMIT_BYTES=100000000
                           QUOVIX_SPLIT_TEST_CLOSE_DELAY_MS=1000)
target_link_libraries(quovix_split_test PRIVATE ${QUOVIX_WIN_LIBS})

# The floor program of the loop benchmark (tests/bench/loop_bench.py): the least a Direct3D 9
# program does to show a changing picture, paced as the main loop is.
add_executable(d3d_floor WIN32 ${CMAKE_SOURCE_DIR}/tests/bench/d3d_floor_win.cpp)
target_link_libraries(d3d_floor PRIVATE d3d9 winmm user32)

# Probe used by the system tests to look at and drive windows from inside Wine.
add_executable(wprobe ${CMAKE_SOURCE_DIR}/tools/wprobe/wprobe.cpp)
target_link_libraries(wprobe PRIVATE user32 gdi32 setupapi)

# A d3d9.dll whose Direct3DCreate9 fails, to exercise the start-up failure path.
add_library(fake_d3d9 SHARED ${CMAKE_SOURCE_DIR}/tools/fake_d3d9/fake_d3d9.cpp ${CMAKE_SOURCE_DIR}/tools/fake_d3d9/fake_d3d9.def)
set_target_properties(fake_d3d9 PROPERTIES OUTPUT_NAME d3d9 PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_d3d9)

file(GLOB QUOVIX_WIN_TOOL_DIRS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*/windows.cmake)
foreach(f ${QUOVIX_WIN_TOOL_DIRS})
  include(${f})
endforeach()
