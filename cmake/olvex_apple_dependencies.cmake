# The libraries olvex-apple links: SQLite, zlib, ICU, nlohmann-json, libical and libphonenumber.
find_package(SQLite3 QUIET)
olvex_require(SQLite3_FOUND libsqlite3-dev OLVEX_APPLE)
find_package(ZLIB QUIET)
olvex_require(ZLIB_FOUND zlib1g-dev OLVEX_APPLE)
find_package(ICU QUIET COMPONENTS i18n uc data)
olvex_require(ICU_FOUND libicu-dev OLVEX_APPLE)
pkg_check_modules(LIBICAL QUIET IMPORTED_TARGET libical)
olvex_require(LIBICAL_FOUND libical-dev OLVEX_APPLE)
if(OLVEX_STATIC_DEPS)
  # Static archives do not name what they need; say it so that the link order comes out right.
  set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data ${CMAKE_DL_LIBS})
  set_property(TARGET SQLite::SQLite3 APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    Threads::Threads ${CMAKE_DL_LIBS} m)
endif()

# libphonenumber matches phone numbers in the contacts store. Debian ships no CMake package for
# it. Its number type is a protobuf message, so the protobuf runtime is linked too; a static
# link also needs the Abseil pieces the library was built with.
find_path(PHONENUMBER_INCLUDE_DIR phonenumbers/phonenumberutil.h)
find_library(PHONENUMBER_LIBRARY phonenumber)
find_library(PROTOBUF_LIBRARY protobuf)
olvex_require(PHONENUMBER_INCLUDE_DIR libphonenumber-dev OLVEX_APPLE)
olvex_require(PHONENUMBER_LIBRARY libphonenumber-dev OLVEX_APPLE)
olvex_require(PROTOBUF_LIBRARY libprotobuf-dev OLVEX_APPLE)
add_library(olvex_phonenumber INTERFACE)
target_include_directories(olvex_phonenumber SYSTEM INTERFACE ${PHONENUMBER_INCLUDE_DIR})
target_link_libraries(olvex_phonenumber INTERFACE ${PHONENUMBER_LIBRARY} ${PROTOBUF_LIBRARY})
if(OLVEX_STATIC_DEPS)
  # Abseil's CMake package names only its shared libraries: find the archives by name.
  foreach(piece raw_hash_set hash city low_level_hash strings strings_internal int128
      throw_delegate raw_logging_internal)
    find_library(ABSL_${piece}_LIBRARY absl_${piece})
    olvex_require(ABSL_${piece}_LIBRARY libabsl-dev OLVEX_APPLE)
    target_link_libraries(olvex_phonenumber INTERFACE ${ABSL_${piece}_LIBRARY})
  endforeach()
  # By path, not by target: the link line names each target once, and where ICU's archives come
  # before libphonenumber's the regular expressions it uses stay unresolved.
  target_link_libraries(olvex_phonenumber INTERFACE ${ICU_I18N_LIBRARY} ${ICU_UC_LIBRARY}
    ${ICU_DATA_LIBRARY} ${CMAKE_DL_LIBS} ZLIB::ZLIB Threads::Threads)
endif()
