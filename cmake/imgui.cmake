# Dear ImGui 1.90, unpacked from Debian's source package by scripts/setup and
# built here with 32-bit characters and FreeType: Debian's binary libimgui has
# neither and cannot draw anything above U+FFFF.
set(IMGUI_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/imgui" CACHE PATH "Unpacked Dear ImGui source package")
if(NOT EXISTS "${IMGUI_SOURCE_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui not found in ${IMGUI_SOURCE_DIR}: run scripts/setup ${CMAKE_BINARY_DIR} first (make build does)")
endif()

pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
find_package(OpenGL REQUIRED)

set(d ${IMGUI_SOURCE_DIR})
add_library(imgui STATIC
  ${d}/imgui.cpp ${d}/imgui_draw.cpp ${d}/imgui_tables.cpp ${d}/imgui_widgets.cpp
  ${d}/misc/freetype/imgui_freetype.cpp
  ${CMAKE_SOURCE_DIR}/src/gui/imgui_assert.cpp
  ${CMAKE_SOURCE_DIR}/src/gui/a11y/item_hooks.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${d} ${d}/misc/freetype)
# The test engine's item hooks (defined by us in item_hooks.cpp, no test
# engine linked) feed the accessibility tree; they cost one flag test per
# item while nobody reads them.
target_compile_definitions(imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_ENABLE_FREETYPE IMGUI_DISABLE_OBSOLETE_FUNCTIONS
  IMGUI_ENABLE_TEST_ENGINE
  IMGUI_USER_CONFIG="${CMAKE_SOURCE_DIR}/src/gui/imgui_config.h")
target_link_libraries(imgui PUBLIC PkgConfig::FREETYPE)

add_library(imgui_glfw STATIC ${d}/backends/imgui_impl_glfw.cpp ${d}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_glfw SYSTEM PUBLIC ${d}/backends)
target_link_libraries(imgui_glfw PUBLIC imgui PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})
unset(d)
