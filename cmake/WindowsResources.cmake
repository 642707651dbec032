# The Windows programs' resources: the product's icon, the version
# resource (the product's name, version, maker and copyright from
# ui/Product.h, through packaging/Product.cmake) and the manifest (the
# Windows versions the programs are made for, their DPI awareness, no
# elevation), compiled by windres as CMake's RC language.
#
#   kv27_windows_resources(TARGET DESCRIPTION_EN DESCRIPTION_ZH)
#
# The icon is drawn by the program's own drawing (app/ProductPicture.cpp)
# at build time, by kv27-render-pictures of a Linux build of the same tree
# (KV27_HOST_RENDER_PICTURES; scripts/windows/build.sh builds it), as the Linux
# icons are.
#
# Included from the top-level CMakeLists.txt on Windows, after Product.cmake.
enable_language(RC)
set(KV27_HOST_RENDER_PICTURES "" CACHE FILEPATH
    "kv27-render-pictures of a Linux build of this tree, which draws the Windows programs' icon")
if(NOT EXISTS "${KV27_HOST_RENDER_PICTURES}")
  message(FATAL_ERROR "KV27_HOST_RENDER_PICTURES (${KV27_HOST_RENDER_PICTURES}) names no program: "
                      "it draws the programs' icon (scripts/windows/build.sh builds it in build/)")
endif()
set(KV27_WINDOWS_ICON ${CMAKE_BINARY_DIR}/kv27.ico)
add_custom_command(OUTPUT ${KV27_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          ${KV27_HOST_RENDER_PICTURES} ico ${KV27_WINDOWS_ICON}
  DEPENDS ${KV27_HOST_RENDER_PICTURES} ${PROJECT_SOURCE_DIR}/app/ProductPicture.cpp
  COMMENT "Drawing the Windows programs' icon"
  VERBATIM)
add_custom_target(kv27_windows_icon DEPENDS ${KV27_WINDOWS_ICON})

# The four numbers of a Windows version: 1.1 is 1,1,0,0.
string(REPLACE "." ";" kv27_version_numbers "${KV27_VERSION}")
list(LENGTH kv27_version_numbers kv27_version_count)
while(kv27_version_count LESS 4)
  list(APPEND kv27_version_numbers 0)
  math(EXPR kv27_version_count "${kv27_version_count} + 1")
endwhile()
list(JOIN kv27_version_numbers "," KV27_VERSION_COMMAS)
list(JOIN kv27_version_numbers "." KV27_VERSION_DOTS)

function(kv27_windows_resources target description_en description_zh)
  set(PROGRAM ${target})
  set(DESCRIPTION_EN "${description_en}")
  set(DESCRIPTION_ZH "${description_zh}")
  set(ICON ${KV27_WINDOWS_ICON})
  set(MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${KV27_WINDOWS_ICON};${MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} kv27_windows_icon)
endfunction()
