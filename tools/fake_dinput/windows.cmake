# A dinput.dll that fails a chosen step of the input devices' start-up.
add_library(fake_dinput SHARED ${CMAKE_SOURCE_DIR}/tools/fake_dinput/fake_dinput.cpp
            ${CMAKE_SOURCE_DIR}/tools/fake_dinput/fake_dinput.def)
set_target_properties(fake_dinput PROPERTIES OUTPUT_NAME dinput PREFIX ""
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_dinput)
