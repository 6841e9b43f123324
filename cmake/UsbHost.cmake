# The host-side libusb0.dll: a 32-bit Wine builtin ("winelib") library on the host's
# libusb-1.0, through which quovix.exe under Wine reaches a real PSP (src/usb_host). Beside it,
# for its system tests, the simulated PSP as a 32-bit libusb-1.0.so.0 of our own, which the
# tests alone put first on LD_LIBRARY_PATH.
#   build/usb_host/libusb0.dll.so   the library (Wine finds it through WINEDLLPATH)
#   build/usb_host/libusb0.dll      its placeholder, put beside quovix.exe so that Wine's
#                                   search finds a libusb0.dll and loads the builtin for it
#   build/usb_host_sim/libusb-1.0.so.0   the simulated PSP behind libusb-1.0's API
find_program(QUOVIX_WINEGXX wineg++)
find_program(QUOVIX_WINEBUILD winebuild)
if(NOT QUOVIX_WINEGXX OR NOT QUOVIX_WINEBUILD)
  message(WARNING "wineg++/winebuild not found (scripts/install-deps installs wine32-tools): "
                  "the host-side libusb0.dll is not built")
  return()
endif()

set(QUOVIX_USB_HOST_DIR ${CMAKE_BINARY_DIR}/usb_host)
set(QUOVIX_USB_HOST_SIM_DIR ${CMAKE_BINARY_DIR}/usb_host_sim)
file(MAKE_DIRECTORY ${QUOVIX_USB_HOST_DIR} ${QUOVIX_USB_HOST_SIM_DIR})
set(QUOVIX_M32_FLAGS -m32 -std=c++20 -O2 -g -fPIC -Wall -Wextra
  -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR}/tools)
# winegcc and winebuild know an export table by its extension; the source keeps it as
# libusb0.exports and the build hands them a copy under the name they expect.
configure_file(${CMAKE_SOURCE_DIR}/src/usb_host/libusb0.exports
  ${QUOVIX_USB_HOST_DIR}/libusb0.spec COPYONLY)
set(QUOVIX_USB_HOST_SPEC ${QUOVIX_USB_HOST_DIR}/libusb0.spec)
set(QUOVIX_USB_HOST_DEPS ${CMAKE_SOURCE_DIR}/src/usb_host/usb_host.cpp
  ${CMAKE_SOURCE_DIR}/src/usb_host/usb_host.h ${CMAKE_SOURCE_DIR}/src/link/usb_abi.h)

add_custom_command(OUTPUT ${QUOVIX_USB_HOST_DIR}/usb_host.o
  COMMAND ${CMAKE_CXX_COMPILER} ${QUOVIX_M32_FLAGS} -c ${CMAKE_SOURCE_DIR}/src/usb_host/usb_host.cpp
          -o ${QUOVIX_USB_HOST_DIR}/usb_host.o
  DEPENDS ${QUOVIX_USB_HOST_DEPS} VERBATIM)
# The C++ runtime is linked in, so the library needs nothing 32-bit beyond libc and libusb-1.0.
add_custom_command(OUTPUT ${QUOVIX_USB_HOST_DIR}/libusb0.dll.so
  COMMAND ${QUOVIX_WINEGXX} -m32 -shared -o ${QUOVIX_USB_HOST_DIR}/libusb0.dll.so
          ${QUOVIX_USB_HOST_SPEC} ${QUOVIX_USB_HOST_DIR}/usb_host.o -lusb-1.0
          -static-libstdc++ -static-libgcc
  DEPENDS ${QUOVIX_USB_HOST_DIR}/usb_host.o ${QUOVIX_USB_HOST_SPEC} VERBATIM)
add_custom_command(OUTPUT ${QUOVIX_USB_HOST_DIR}/libusb0.dll
  COMMAND ${QUOVIX_WINEBUILD} -m32 --dll --fake-module -E ${QUOVIX_USB_HOST_SPEC}
          -F libusb0.dll -o ${QUOVIX_USB_HOST_DIR}/libusb0.dll
  DEPENDS ${QUOVIX_USB_HOST_SPEC} VERBATIM)

set(QUOVIX_USB_HOST_SIM_SOURCES
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/engine.cpp ${CMAKE_SOURCE_DIR}/tools/psp_sim/scenario.cpp
  ${CMAKE_SOURCE_DIR}/tools/psp_sim/pattern.cpp ${CMAKE_SOURCE_DIR}/tools/psp_sim/libusb1_sim.cpp)
add_custom_command(OUTPUT ${QUOVIX_USB_HOST_SIM_DIR}/libusb-1.0.so.0
  COMMAND ${CMAKE_CXX_COMPILER} ${QUOVIX_M32_FLAGS} -DPSPSIM_LIBUSB1_FROM_ENVIRONMENT -shared
          -Wl,-soname,libusb-1.0.so.0 -static-libstdc++ -static-libgcc
          -o ${QUOVIX_USB_HOST_SIM_DIR}/libusb-1.0.so.0 ${QUOVIX_USB_HOST_SIM_SOURCES} -lpthread
  DEPENDS ${QUOVIX_USB_HOST_SIM_SOURCES} ${CMAKE_SOURCE_DIR}/tools/psp_sim/psp_sim.h
          ${CMAKE_SOURCE_DIR}/tools/psp_sim/scenario.h ${CMAKE_SOURCE_DIR}/src/link/usb_abi.h
  VERBATIM)

add_custom_target(usb_host ALL DEPENDS ${QUOVIX_USB_HOST_DIR}/libusb0.dll.so
  ${QUOVIX_USB_HOST_DIR}/libusb0.dll ${QUOVIX_USB_HOST_SIM_DIR}/libusb-1.0.so.0)

# The PSP at the kernel interface, for the host-side library on the host's real libusb-1.0.
include(${CMAKE_SOURCE_DIR}/tools/usb_emulator/native.cmake)
