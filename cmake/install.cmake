# Installing and packaging: the two programs with what a Debian desktop expects
# around them (menu entry, icon, AppStream metadata, manual pages, bash and zsh
# completions), `cmake --install` into any prefix, and a .deb built by CPack.
include(GNUInstallDirs)

set(TESSARA_APP_ID dev.tessara.Tessara)
# The release the version number names: the AppStream release, the Debian
# changelog and the dates of the manual pages.
set(TESSARA_RELEASE_DATE 2026-12-15)
set(TESSARA_MAINTAINER "Tessara developers <developers@tessara.dev>")

set(share_dir ${CMAKE_BINARY_DIR}/share)
set(dist_dir ${CMAKE_SOURCE_DIR}/dist)
find_program(GZIP gzip REQUIRED)

# ---------------------------------------------------------------- the programs, menu entry, icon, metadata

# The icon is drawn once as SVG; the PNG sizes of the hicolor theme are
# rendered from it.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${dist_dir}/${TESSARA_APP_ID}.svg)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${share_dir}/icons/hicolor/${size}x${size}/apps/${TESSARA_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${share_dir}/icons/hicolor/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
    DEPENDS ${icon_svg}
    VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()

# The window shows the same icon: some of its sizes as raw RGBA, each after
# its side as a 32-bit number, pulled in with .incbin as the fonts are (no
# image decoder at run time).
if(TESSARA_GUI)
  find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
  set(window_icon_asm ${CMAKE_BINARY_DIR}/window_icon/window_icon.S)
  set(window_icon_asm_text "    .section .rodata\n    .balign 16\n    .global tessara_window_icon\ntessara_window_icon:\n")
  set(window_icon_rgba)
  foreach(size 16 32 48 64 128)
    set(png ${share_dir}/icons/hicolor/${size}x${size}/apps/${TESSARA_APP_ID}.png)
    set(rgba ${CMAKE_BINARY_DIR}/window_icon/${size}.rgba)
    add_custom_command(
      OUTPUT ${rgba}
      COMMAND ${IMAGEMAGICK_CONVERT} ${png} -depth 8 RGBA:${rgba}
      DEPENDS ${png}
      VERBATIM)
    list(APPEND window_icon_rgba ${rgba})
    string(APPEND window_icon_asm_text "    .long ${size}\n    .incbin \"${rgba}\"\n")
  endforeach()
  string(APPEND window_icon_asm_text "    .long 0\n    .section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT ${window_icon_asm} CONTENT "${window_icon_asm_text}")
  set_source_files_properties(${window_icon_asm} PROPERTIES OBJECT_DEPENDS "${window_icon_rgba}")
  add_library(tessara_window_icon STATIC ${window_icon_asm})
  target_link_libraries(tessara PRIVATE tessara_window_icon)
endif()

configure_file(${dist_dir}/${TESSARA_APP_ID}.metainfo.xml.in ${share_dir}/metainfo/${TESSARA_APP_ID}.metainfo.xml
  @ONLY)
# Installed compressed, as Debian keeps such documents; -n leaves the time
# out so the same sources give the same files.
execute_process(COMMAND date -u -R -d "${TESSARA_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE TESSARA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${dist_dir}/changelog.in ${share_dir}/doc/changelog @ONLY)
add_custom_command(
  OUTPUT ${share_dir}/doc/changelog.gz
  COMMAND ${GZIP} -9nkf ${share_dir}/doc/changelog
  DEPENDS ${share_dir}/doc/changelog
  VERBATIM)
add_custom_target(tessara_desktop_files ALL DEPENDS ${icon_pngs} ${share_dir}/doc/changelog.gz)

install(TARGETS tess RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TESSARA_GUI)
  install(TARGETS tessara RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${dist_dir}/${TESSARA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${share_dir}/metainfo/${TESSARA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${share_dir}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${dist_dir}/copyright ${share_dir}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---------------------------------------------------------------- manual pages and completions

# tess's page and completions are written by the same command table tess
# runs on, so they list exactly the commands, options and choices it takes.
add_executable(tess_docs src/cli/docs/tess_docs.cpp)
target_compile_options(tess_docs PRIVATE ${tessara_warnings})
target_link_libraries(tess_docs PRIVATE tessara_cli)

set(tess_bash ${share_dir}/completions/tess)
set(tess_zsh ${share_dir}/completions/_tess)
add_custom_command(
  OUTPUT ${share_dir}/man/tess.1 ${tess_bash} ${tess_zsh}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${share_dir}/man ${share_dir}/completions
  COMMAND tess_docs man ${TESSARA_RELEASE_DATE} ${share_dir}/man/tess.1
  COMMAND tess_docs bash ${tess_bash}
  COMMAND tess_docs zsh ${tess_zsh}
  DEPENDS tess_docs
  COMMENT "Writing tess's manual page and completions"
  VERBATIM)
configure_file(${dist_dir}/tessara.1.in ${share_dir}/man/tessara.1 @ONLY)
set(man_pages)
foreach(page tess tessara)
  add_custom_command(
    OUTPUT ${share_dir}/man/${page}.1.gz
    COMMAND ${GZIP} -9nkf ${share_dir}/man/${page}.1
    DEPENDS ${share_dir}/man/${page}.1
    VERBATIM)
  list(APPEND man_pages ${share_dir}/man/${page}.1.gz)
endforeach()
add_custom_target(tessara_manuals ALL DEPENDS ${man_pages} ${tess_bash} ${tess_zsh})

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${tess_bash} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# zsh looks in vendor-completions for what the system's packages install,
# and in site-functions under other prefixes; the prefix is only known at
# install time.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir vendor-completions)
  else()
    set(zsh_dir site-functions)
  endif()
  file(INSTALL \"${tess_zsh}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${zsh_dir}\")")

# ---------------------------------------------------------------- the Debian package (make package)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TESSARA_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships programs stripped; the symbols stay in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tessara.dev)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs load, and their versions, as dpkg-shlibdeps
# reads them from the binaries. The file dialogs are other programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "offline desktop toolkit for everyday cryptography
Tessara is a single-window toolkit for the cryptography developers and
administrators do every day: encrypt a text with a passphrase (Argon2id,
AES-256-GCM or ChaCha20-Poly1305), sign and verify with Ed25519 or RSA-PSS,
generate keys and passwords, decode and verify JSON Web Tokens, compute and
check HMACs, hash and check passwords with bcrypt or Argon2id, show TOTP
codes, read X.509 certificates, fingerprint and wipe files.
.
Nothing is sent over a network and nothing is written to disk unless asked
for. The tess command runs the same operations in a terminal and in
scripts.")
include(CPack)
