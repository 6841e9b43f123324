# sound_check.exe: the sound ring and the WAV writer with the real WinMM devices and
# multimedia file functions, without the rest of the program.
add_executable(sound_check
  ${CMAKE_SOURCE_DIR}/tools/sound_check/sound_check_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/sound_machine.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wave_device_worker.cpp
  ${CMAKE_SOURCE_DIR}/src/common/worker.cpp
  ${CMAKE_SOURCE_DIR}/src/common/worker_wait_win.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/sound_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wav_file_writer.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wav_file_win.cpp)
target_include_directories(sound_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sound_check PRIVATE winmm)
