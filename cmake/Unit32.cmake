# The unit tests as 32-bit x86, the instruction set quovix.exe is built for, in a build tree
# of their own (build/unit32, made by cmake/Native.cmake with -m32 and the Windows compiler's
# default -march=pentiumpro: x87 floating point, SIMD only where a kernel asks for it).
# Under ASan+UBSan; ThreadSanitizer has no 32-bit x86 runtime, so the *_tsan_test programs
# run in the native build only.
include(CTest)
add_compile_options(-Wall -Wextra)
include(${CMAKE_SOURCE_DIR}/cmake/UnitTests.cmake)
quovix_unit_tests(OFF)
