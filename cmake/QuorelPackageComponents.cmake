# The four Debian packages that `make package` builds from one tree, one per install component:
#   program      quorel               the program, csf, its data (the settings above)
#   library      libquorel0           libquorel.so.0, for programs that read and write .csf files
#   development  libquorel-dev        quorel/quorel.h, the libquorel.so link, quorel.pc
#   plugin       gstreamer1.0-quorel  the GStreamer plugin, so that GStreamer's players read .csf
# Included by QuorelPackage.cmake before CPack, after the program's own settings.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development plugin)
set(quorel_exact_library "libquorel0 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorel)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libquorel0)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorel-dev)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME gstreamer1.0-quorel)

# A component package's description is its own; the first line is its summary. The program keeps
# the package's summary and description, which then must not open every other description too.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# Lines under 80 columns, as Debian's tools want them.
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "library for Quorel's compressed sound files (.csf)
libquorel reads and writes the .csf files that Quorel and csf make:
losslessly compressed 8-bit mono sounds. It opens a file from a path, a
descriptor or memory, decodes it in pieces of any size and seeks in it, and
encodes a whole sound.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files for libquorel, Quorel's .csf library
The C header quorel/quorel.h (C99 and C++, with the API reference in its
comments), the link for -lquorel and the pkg-config file quorel.pc, to build
programs that read and write Quorel's compressed sound files.")
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "GStreamer plugin for Quorel's compressed sound files (.csf)
A type finder that knows .csf files by their content, csfdec to decode them
and csfenc to write them. With it, GStreamer's players, previews and indexers
play .csf files and show their duration.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_SECTION libs)

# Run-time dependencies come from dpkg-shlibdeps (the plugin's on libquorel.so.0, found in the
# build tree, is named here in full); the development files need the very library they link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_DEPENDS "${quorel_exact_library}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${quorel_exact_library}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_PROVIDES "")
# The library's shlibs, ldconfig trigger and maintainer scripts (tools/libquorel/CMakeLists.txt).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA "${QUOREL_LIBRARY_CONTROL_EXTRA}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PLUGIN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "")
