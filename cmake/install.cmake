# Installing and packaging. The host loads its four programs from one directory of its
# application bundle, Contents/Resources/native/; `cmake --install <build> --prefix <bundle>`
# lays them out so, one component per program. The component olvex-apple-deb, installed only
# when asked for, puts olvex-apple into bin/ for the Debian package of Linux users, with its
# copyright, changelog and manual page.
#
#   cpack -G TGZ    the bundle's layout: olvex-native-<version>-Linux/Contents/Resources/native/
#   cpack -G DEB    olvex-apple_<version>_<arch>.deb: /usr/bin/olvex-apple, from a build against
#                   Debian's shared libraries only (a static build embeds them, which a Debian
#                   package must not)
include(GNUInstallDirs)
set(OLVEX_BUNDLE_NATIVE_DIR "Contents/Resources/native" CACHE STRING
  "Where below the install prefix the host's programs go")

if(OLVEX_APPLE)
  install(TARGETS olvex-apple RUNTIME DESTINATION ${OLVEX_BUNDLE_NATIVE_DIR} COMPONENT olvex-apple)
  install(TARGETS olvex-apple RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT olvex-apple-deb EXCLUDE_FROM_ALL)
endif()
if(OLVEX_CAPTURE)
  install(TARGETS veska-capture RUNTIME DESTINATION ${OLVEX_BUNDLE_NATIVE_DIR}
    COMPONENT veska-capture)
endif()
if(OLVEX_SETTINGS_WATCH)
  install(TARGETS olvex-settings-watch RUNTIME DESTINATION ${OLVEX_BUNDLE_NATIVE_DIR}
    COMPONENT olvex-settings-watch)
endif()
if(OLVEX_NOTIFY)
  install(TARGETS olvex-notify LIBRARY DESTINATION ${OLVEX_BUNDLE_NATIVE_DIR}
    COMPONENT olvex-notify)
endif()

# The version olvex-apple prints is the packages' version.
file(STRINGS ${PROJECT_SOURCE_DIR}/native/bridge/commands/commands.h version_line
  REGEX "VERSION = \"[^\"]+\"")
string(REGEX REPLACE ".*VERSION = \"([^\"]+)\".*" "\\1" OLVEX_VERSION "${version_line}")

set(CPACK_PACKAGE_NAME olvex-native)
set(CPACK_PACKAGE_VERSION ${OLVEX_VERSION})
set(CPACK_PACKAGE_VENDOR Olvex)
set(OLVEX_PACKAGE_CONTACT "Olvex <native@olvex.invalid>" CACHE STRING
  "The packages' maintainer, as name and address")
set(CPACK_PACKAGE_CONTACT ${OLVEX_PACKAGE_CONTACT})
if(OLVEX_APPLE AND NOT OLVEX_STATIC_DEPS)
  include(${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The native helpers of the Olvex desktop assistant")
set(CPACK_GENERATOR TGZ)
if(OLVEX_APPLE AND NOT OLVEX_STATIC_DEPS)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_OLVEX_STATIC_DEPS ${OLVEX_STATIC_DEPS})
set(CPACK_STRIP_FILES ON)
# What differs between the tarball and the Debian package is set per generator, at packaging time.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake)
set(CPACK_DEBIAN_PACKAGE_NAME olvex-apple)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Debian package's synopsis (the tarball's is CPACK_PACKAGE_DESCRIPTION_SUMMARY) and its
# extended description, each line at most 80 characters as Debian asks.
set(CPACK_OLVEX_DEB_SUMMARY
  "JSON access to a Mac profile's calendars, reminders, contacts, notes, messages")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "olvex-apple reads and writes the calendars and reminders (vdirs of iCalendar
files), the address books (vCard files), the notes and the messages below the
user's home directory, laid out as on a Mac. It answers one-shot commands with
one JSON document, and as `olvex-apple mcp` it is a Model Context Protocol tool
server on standard input and output.")
# The package depends on the libraries the build links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
