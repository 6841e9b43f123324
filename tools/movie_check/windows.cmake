# movie_check.exe: the movie writer of quovix.exe on its own (a hand-run check).
add_executable(movie_check
  ${CMAKE_SOURCE_DIR}/tools/movie_check/movie_check_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/recorder.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/recorder_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_file_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_closer.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_repairs.cpp
  ${CMAKE_SOURCE_DIR}/src/common/worker.cpp
  ${CMAKE_SOURCE_DIR}/src/common/worker_wait_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/capture_files_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/capture_names.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/name_finder.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_timeline.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_rate.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_headers.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_repair.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/movie_repair_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/capture_notices.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/capture_notices_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/screenshot.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/screenshot_win.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/record_queue.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wav_recorder.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/sound_machine.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wave_device_worker.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wav_file_writer.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/wav_file_win.cpp
  ${CMAKE_SOURCE_DIR}/src/common/message_box.cpp
  ${CMAKE_SOURCE_DIR}/src/common/overlay_text.cpp
  ${CMAKE_SOURCE_DIR}/src/capture/capture_sink.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_data.cpp
  ${CMAKE_SOURCE_DIR}/src/settings/setting_file_win.cpp)
target_include_directories(movie_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(movie_check PRIVATE vfw32 msvfw32 avifil32 ole32 user32 winmm)
