# Argon2 from its upstream source (Debian's orig tarball, unpacked by
# scripts/setup), with the block function built once per instruction set
# and chosen when first run: Debian's binary has only the portable code.
set(ARGON2_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/argon2" CACHE PATH "Unpacked Argon2 upstream source")
if(NOT EXISTS "${ARGON2_SOURCE_DIR}/src/opt.c")
  message(FATAL_ERROR "Argon2 source not found in ${ARGON2_SOURCE_DIR}: run scripts/setup ${CMAKE_BINARY_DIR} first (make build does)")
endif()

set(d ${ARGON2_SOURCE_DIR})
add_library(tessara_argon2 STATIC
  ${d}/src/argon2.c ${d}/src/core.c ${d}/src/encoding.c ${d}/src/thread.c ${d}/src/blake2/blake2b.c
  ${CMAKE_SOURCE_DIR}/src/argon2/fill_segment.c)
target_include_directories(tessara_argon2 SYSTEM PUBLIC ${d}/include)
target_include_directories(tessara_argon2 PRIVATE ${d}/src ${CMAKE_SOURCE_DIR}/src/argon2)
target_link_libraries(tessara_argon2 PUBLIC Threads::Threads)
set_target_properties(tessara_argon2 PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tessara_argon2 PRIVATE -O3)

# Each variant renames the block function so that all of them link side by
# side; fill_segment.c calls the widest the processor runs.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(argon2_variants "sse2=" "ssse3=-mssse3" "avx2=-mavx2" "avx512f=-mavx512f")
  target_compile_definitions(tessara_argon2 PRIVATE TESSARA_ARGON2_X86)
else()
  set(argon2_variants "ref=")
endif()
foreach(entry ${argon2_variants})
  string(REPLACE "=" ";" parts "${entry}=")
  list(GET parts 0 name)
  list(GET parts 1 flag)
  set(source ${d}/src/opt.c)
  if(name STREQUAL "ref")
    set(source ${d}/src/ref.c)
  endif()
  add_library(argon2_${name} OBJECT ${source})
  target_include_directories(argon2_${name} PRIVATE ${d}/include ${d}/src)
  target_compile_definitions(argon2_${name} PRIVATE fill_segment=tessara_argon2_fill_segment_${name})
  target_compile_options(argon2_${name} PRIVATE -O3 ${flag})
  set_target_properties(argon2_${name} PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
  target_sources(tessara_argon2 PRIVATE $<TARGET_OBJECTS:argon2_${name}>)
endforeach()
unset(d)
