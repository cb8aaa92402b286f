# Manual pages, installed into share/man/man1: vegdune's own written by hand
# (docs/man/vegdune.1, it has no --help), the companion programs' made by
# help2man from their --help and --version at build time. A program added
# later gets its page with vegdune_man_page(TARGET "what it does").
include(GNUInstallDirs)
find_program(HELP2MAN_EXECUTABLE help2man)
set(VEGDUNE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(VEGDUNE_MAN_INCLUDE ${CMAKE_SOURCE_DIR}/docs/man/companion.h2m)
if(NOT HELP2MAN_EXECUTABLE)
  message(STATUS "help2man not found: the companion programs get no manual pages (Debian: help2man; scripts/setup.sh installs it)")
endif()

function(vegdune_man_page target description)
  if(NOT HELP2MAN_EXECUTABLE)
    return()
  endif()
  set(page ${VEGDUNE_MAN_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEGDUNE_MAN_DIR}
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1 --name=${description}
            --include=${VEGDUNE_MAN_INCLUDE} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${VEGDUNE_MAN_INCLUDE}
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(FILES ${CMAKE_SOURCE_DIR}/docs/man/vegdune.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
vegdune_man_page(vegdune-init "write a run directory for vegdune")
vegdune_man_page(vegdune-run "run a vegdune simulation with a fixed seed, snapshots and progress")
vegdune_man_page(vegdune-render "draw landscapes of vegdune as figures and animations")
vegdune_man_page(vegdune-stats "figures of vegdune landscapes as CSV and plots")
vegdune_man_page(vegdune-dunes "find, measure, classify and track the dunes of vegdune landscapes")
