# Writes the version header: the project's version and, in a git checkout,
# the commit it was built from (with -dirty for uncommitted changes). A tag
# on the commit ("v0.2.0") gives its own name instead. configure_file leaves
# the header untouched when nothing changed, so nothing is rebuilt.
set(VEGDUNE_VERSION ${BASE_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE described RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND NOT described STREQUAL "")
    if(described MATCHES "^v?[0-9]")
      string(REGEX REPLACE "^v" "" VEGDUNE_VERSION "${described}")
    else()
      set(VEGDUNE_VERSION "${BASE_VERSION}-${described}")
    endif()
  endif()
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
