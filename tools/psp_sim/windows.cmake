# The simulated PSP as a libusb0.dll for quovix.exe under Wine: the portable engine plus the
# exported libusb 0.1 functions, statically linked so it needs no DLL beyond Windows' own.
add_library(psp_sim SHARED
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/engine.cpp
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/scenario.cpp
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/pattern.cpp
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/libusb0_win.cpp
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/libusb0.def)
target_include_directories(psp_sim PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
target_link_options(psp_sim PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(psp_sim PROPERTIES OUTPUT_NAME libusb0 PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/psp_sim)

# A console driver that loads the DLL beside it as a link would (system tests of the DLL).
add_executable(psp_sim_check ${CMAKE_SOURCE_DIR}/tools/psp_sim/psp_sim_check_win.cpp)
target_include_directories(psp_sim_check PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(psp_sim_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/psp_sim)
