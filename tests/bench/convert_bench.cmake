# Libraries the conversion is compared with. Benchmark-only and optional: without them the
# benchmark times the conversion beside the memory floor alone.
find_path(QUOVIX_LIBYUV_INCLUDE libyuv.h)
find_library(QUOVIX_LIBYUV_LIBRARY yuv)
if(QUOVIX_LIBYUV_INCLUDE AND QUOVIX_LIBYUV_LIBRARY)
  target_include_directories(${name} PRIVATE ${QUOVIX_LIBYUV_INCLUDE})
  target_link_libraries(${name} PRIVATE ${QUOVIX_LIBYUV_LIBRARY})
  target_compile_definitions(${name} PRIVATE QUOVIX_HAVE_LIBYUV=1)
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QUOVIX_SWSCALE QUIET IMPORTED_TARGET libswscale libavutil)
  if(QUOVIX_SWSCALE_FOUND)
    target_link_libraries(${name} PRIVATE PkgConfig::QUOVIX_SWSCALE)
    target_compile_definitions(${name} PRIVATE QUOVIX_HAVE_SWSCALE=1)
  endif()
endif()
