# Embeds every .tul file of library/, view/ and console/ into one generated source file,
# in a fixed order: the file tools/boot-order.txt lists them (one path per line).
set(TUL_EMBED_LIST ${CMAKE_SOURCE_DIR}/tools/boot-order.txt)
set(TUL_EMBED_OUT ${CMAKE_BINARY_DIR}/generated/boot-sources.cpp)
set(TUL_EMBED_DEPS ${TUL_EMBED_LIST})
# A file added to the list must become a dependency too: the list's change re-runs the configure.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TUL_EMBED_LIST})
if(EXISTS ${TUL_EMBED_LIST})
  file(STRINGS ${TUL_EMBED_LIST} _tul_files REGEX "^[^#].*")
  foreach(f ${_tul_files})
    list(APPEND TUL_EMBED_DEPS ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
endif()
add_custom_command(
  OUTPUT ${TUL_EMBED_OUT}
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DLIST=${TUL_EMBED_LIST} -DOUT=${TUL_EMBED_OUT}
          -P ${CMAKE_SOURCE_DIR}/tools/embed-run.cmake
  DEPENDS ${TUL_EMBED_DEPS} ${CMAKE_SOURCE_DIR}/tools/embed-run.cmake
  COMMENT "Embedding the boot sources")
set(TUL_EMBEDDED_SOURCES ${TUL_EMBED_OUT})
