# The EFF large word list (Debian package diceware), embedded into the engine
# at build time: the package is needed to build, never to run.
set(TESSARA_WORDLIST "/usr/lib/python3/dist-packages/diceware/wordlists/wordlist_en_eff.txt"
  CACHE FILEPATH "The EFF large word list of 7,776 words")
set(wordlist_inc ${CMAKE_BINARY_DIR}/generated/wordlist/eff_wordlist.inc)
add_custom_command(OUTPUT ${wordlist_inc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/wordlist
  COMMAND ${CMAKE_COMMAND} -DIN=${TESSARA_WORDLIST} -DOUT=${wordlist_inc}
    -P ${CMAKE_SOURCE_DIR}/cmake/embed_wordlist.cmake
  DEPENDS ${TESSARA_WORDLIST} ${CMAKE_SOURCE_DIR}/cmake/embed_wordlist.cmake
  COMMENT "Embedding the EFF word list")
target_sources(tessara_crypto PRIVATE ${wordlist_inc})
target_include_directories(tessara_crypto PRIVATE ${CMAKE_BINARY_DIR}/generated/wordlist)
