# The hook that wprobe places in a program under test to read its controls' fonts.
add_library(wprobe_hook SHARED ${CMAKE_SOURCE_DIR}/tools/wprobe/wprobe_hook.cpp)
set_target_properties(wprobe_hook PROPERTIES PREFIX "" OUTPUT_NAME wprobe_hook)
target_link_libraries(wprobe_hook PRIVATE user32 gdi32)
target_link_options(wprobe_hook PRIVATE -static -Wl,--kill-at)
