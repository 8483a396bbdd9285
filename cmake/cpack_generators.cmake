# Read by cpack once per generator: the tarball holds the bundle's layout (every component
# installed by default), the Debian package olvex-apple alone, in /usr/bin, with its documents.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_OLVEX_STATIC_DEPS)
    message(FATAL_ERROR "The Debian package is made from a build against Debian's shared "
      "libraries: configure another build directory with -DOLVEX_STATIC_DEPS=OFF (the "
      "\"package\" preset); this static build makes the bundle's tarball.")
  endif()
  string(REPLACE ";ALL;" ";olvex-apple-deb;" CPACK_INSTALL_CMAKE_PROJECTS
    "${CPACK_INSTALL_CMAKE_PROJECTS}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_OLVEX_DEB_SUMMARY}")
endif()
