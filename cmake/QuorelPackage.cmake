# The Debian package (make package, or cpack -G DEB in a build tree). Its run-time
# dependencies come from dpkg-shlibdeps. It needs no maintainer scripts: the desktop entry
# database, the MIME database and the icon cache are brought up to date by the file triggers
# of desktop-file-utils, shared-mime-info and hicolor-icon-theme on /usr/share/applications,
# /usr/share/mime/packages and /usr/share/icons/hicolor.
# QUOREL_PACKAGE_CONTACT (data/) is the Maintainer field and signs the changelog.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUOREL_PACKAGE_CONTACT})
# The synopsis stays under 80 characters and the description's lines under 80 columns, as
# Debian's tools want them; CPack indents each line and writes an empty one as " .".
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless compressor for 8-bit mono sound files, with a window and a CLI")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorel losslessly compresses 8-bit mono PCM WAVE sound files into its own
compressed sound format (.csf), decompresses them and plays either kind.
Files are dropped on its window, chosen in a file dialog or opened from the
file manager; the command-line tool csf does the same for many files and for
scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_LICENSE MIT)
include(${CMAKE_CURRENT_LIST_DIR}/QuorelPackageComponents.cmake)
include(CPack)
