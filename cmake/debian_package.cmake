# What the Debian package carries beside /usr/bin/olvex-apple, as Debian's policy asks of a
# package: its copyright, its changelog and a manual page, the last two compressed with
# `gzip -9n` (no name, no time stamp, so that the package builds the same every time). The
# manual page is made from `olvex-apple help` after each build of the program, so that it lists
# the commands of the command table.
find_program(OLVEX_GZIP gzip REQUIRED)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${debian_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${OLVEX_GZIP} -9n --force --keep ${debian_dir}/changelog
  DEPENDS ${debian_dir}/changelog VERBATIM)
add_custom_command(OUTPUT ${debian_dir}/olvex-apple.1.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:olvex-apple> -DVERSION=${OLVEX_VERSION}
    -DOUTPUT=${debian_dir}/olvex-apple.1 -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMAND ${OLVEX_GZIP} -9n --force --keep ${debian_dir}/olvex-apple.1
  DEPENDS olvex-apple ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake VERBATIM)
add_custom_target(olvex-apple-debian-docs ALL
  DEPENDS ${debian_dir}/changelog.gz ${debian_dir}/olvex-apple.1.gz)

install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/olvex-apple COMPONENT olvex-apple-deb
  EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/olvex-apple.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT olvex-apple-deb EXCLUDE_FROM_ALL)
