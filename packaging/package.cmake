# The Debian package, made from the build tree by `cpack -G DEB` (see
# scripts/package.sh): the install layout of src/window/app/install.cmake
# under /usr.
#
# The install rules write the polkit action to $DESTDIR/usr/share/polkit-1
# and name the program by ${CMAKE_INSTALL_PREFIX}; installing into the
# package's staging folder through DESTDIR keeps the prefix /usr, so the
# desktop entry and the action name the path the program will have.
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME norvane-photo-recovery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_CONTACT "Norvane <support@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find deleted photos, media files and documents and copy them")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description)
# Stripped: the package carries no debugging symbols.
set(CPACK_NORVANE_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.example.com/norvane-photo-recovery/)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link come from dpkg-shlibdeps; what they start
# is named here: the desktop entry runs the program through pkexec, and
# libheif from 1.16 on decodes HEVC and AV1 (HEIC and AVIF previews) only
# through plugins of their own (before, the library holds the decoders).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "pkexec, libheif-plugin-libde265 | libheif1 (<< 1.16~), libheif-plugin-dav1d | libheif1 (<< 1.16~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")

include(CPack)
