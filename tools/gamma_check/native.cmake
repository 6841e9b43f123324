# The native build's gamma tables, for gamma_check.exe (windows.cmake).
add_executable(gamma_table_native ${CMAKE_SOURCE_DIR}/tools/gamma_check/gamma_table_native.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/support/platform_fakes.cpp)
target_include_directories(gamma_table_native PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/unit)
target_link_libraries(gamma_table_native PRIVATE quovix_core_release)
