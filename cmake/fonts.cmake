# Fonts are embedded into the binary so it needs nothing installed at run time.
# The colour emoji font is cut down to the glyphs the program draws, its keycap
# pictures given private-use code points (cmake/keycaps_to_pua.py), then
# everything is pulled in with .incbin: instant, where a generated C array of
# megabytes is not.
set(TESSARA_FONT_DIR /usr/share/fonts/truetype CACHE PATH "Where Debian installs the font packages")
set(font_sans      ${TESSARA_FONT_DIR}/dejavu/DejaVuSans.ttf)
set(font_sans_bold ${TESSARA_FONT_DIR}/dejavu/DejaVuSans-Bold.ttf)
set(font_mono      ${TESSARA_FONT_DIR}/dejavu/DejaVuSansMono.ttf)
set(font_mono_bold ${TESSARA_FONT_DIR}/dejavu/DejaVuSansMono-Bold.ttf)
set(font_emoji_src ${TESSARA_FONT_DIR}/noto/NotoColorEmoji.ttf)
foreach(f ${font_sans} ${font_sans_bold} ${font_mono} ${font_mono_bold} ${font_emoji_src})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "Font ${f} missing: run scripts/setup")
  endif()
endforeach()

# Every emoji the program draws; the keycaps need the digits, U+FE0F and U+20E3.
file(READ ${CMAKE_SOURCE_DIR}/src/gui/emoji_codepoints.txt emoji_list)
string(REGEX REPLACE "#[^\n]*" "" emoji_list "${emoji_list}")
string(REGEX REPLACE "[ \t\r\n]+" "," emoji_list "${emoji_list}")
string(REGEX REPLACE "^,|,$" "" emoji_list "${emoji_list}")

set(font_emoji_cut ${CMAKE_BINARY_DIR}/fonts/emoji-cut.ttf)
set(font_emoji ${CMAKE_BINARY_DIR}/fonts/emoji-subset.ttf)
# Debian's python3-fonttools ships the module without the pyftsubset script.
set(FONT_SUBSET /usr/bin/python3 -m fontTools.subset)
add_custom_command(
  OUTPUT ${font_emoji}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fonts
  COMMAND ${FONT_SUBSET} ${font_emoji_src} --unicodes=${emoji_list} --layout-features=*
          --output-file=${font_emoji_cut}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/keycaps_to_pua.py ${font_emoji_cut} ${font_emoji}
  DEPENDS ${font_emoji_src} ${CMAKE_SOURCE_DIR}/src/gui/emoji_codepoints.txt ${CMAKE_SOURCE_DIR}/cmake/keycaps_to_pua.py
  COMMENT "Subsetting the colour emoji font"
  VERBATIM)

set(fonts_asm ${CMAKE_BINARY_DIR}/fonts/fonts.S)
file(WRITE ${fonts_asm}.in "")
foreach(pair "sans;${font_sans}" "sans_bold;${font_sans_bold}" "mono;${font_mono}"
             "mono_bold;${font_mono_bold}" "emoji;${font_emoji}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(APPEND ${fonts_asm}.in
    "    .section .rodata\n    .balign 16\n    .global tessara_font_${name}\ntessara_font_${name}:\n"
    "    .incbin \"${path}\"\n    .global tessara_font_${name}_end\ntessara_font_${name}_end:\n    .byte 0\n")
endforeach()
file(APPEND ${fonts_asm}.in "    .section .note.GNU-stack,\"\",@progbits\n")
configure_file(${fonts_asm}.in ${fonts_asm} COPYONLY)
set_source_files_properties(${fonts_asm} PROPERTIES
  OBJECT_DEPENDS "${font_sans};${font_sans_bold};${font_mono};${font_mono_bold};${font_emoji}")
add_library(tessara_fonts STATIC ${fonts_asm})
target_link_libraries(tessara_fonts PUBLIC PkgConfig::FREETYPE)
