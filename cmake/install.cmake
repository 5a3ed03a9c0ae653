# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of the same files: the two programs, the help library,
# the desktop entry, the icons, the AppStream data, the manual pages and the
# package's own documents.

# The program finds its data from its own folder (bin/../share/lumivu/), so
# these two places are fixed rather than taken from GNUInstallDirs.
set(LUMIVU_BIN_DIR bin)
set(LUMIVU_DATA_DIR share/lumivu)
set(LUMIVU_MAN_DIR share/man/man1)
set(LUMIVU_DOC_DIR share/doc/lumivu)

# The media types the readers take, for the file managers' "Open With": the
# desktop entry's MimeType and the AppStream data's mediatype list are made
# from this one list. A new format adds its types here.
set(LUMIVU_MIME_TYPES
  image/jpeg
  image/gif
  image/bmp image/x-bmp image/x-ms-bmp
  image/x-tga image/x-targa
  image/vnd.zbrush.pcx image/x-pcx
  image/tiff
  image/png
  image/webp)
set(LUMIVU_APP_ID "io.github.lumivu.Lumivu" CACHE STRING "AppStream component id")
set(LUMIVU_RELEASE_DATE 2026-12-24)
set(LUMIVU_RELEASE_DATE_RFC2822 "Thu, 24 Dec 2026 12:00:00 +0000")
set(LUMIVU_PACKAGE_MAINTAINER "LUMIVU developers <maintainers@lumivu.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(gen ${CMAKE_BINARY_DIR}/install)
list(JOIN LUMIVU_MIME_TYPES ";" LUMIVU_DESKTOP_MIME_TYPES)
string(APPEND LUMIVU_DESKTOP_MIME_TYPES ";")
set(LUMIVU_METAINFO_MEDIA_TYPES "")
foreach(type ${LUMIVU_MIME_TYPES})
  string(APPEND LUMIVU_METAINFO_MEDIA_TYPES "    <mediatype>${type}</mediatype>\n")
endforeach()
string(STRIP "${LUMIVU_METAINFO_MEDIA_TYPES}" LUMIVU_METAINFO_MEDIA_TYPES)
set(LUMIVU_METAINFO_MEDIA_TYPES "    ${LUMIVU_METAINFO_MEDIA_TYPES}")
configure_file(resources/desktop/lumivu.desktop.in ${gen}/lumivu.desktop @ONLY)
configure_file(resources/desktop/lumivu.metainfo.xml.in ${gen}/${LUMIVU_APP_ID}.metainfo.xml @ONLY)

# Manual pages and the changelog are installed compressed, as Debian keeps them
# (gzip -n: no name or time stamp, so the package builds the same each time).
set(compressed "")
foreach(page lumivu.1 lumivu-convert.1)
  configure_file(resources/man/${page}.in ${gen}/${page} @ONLY)
  list(APPEND compressed ${gen}/${page})
endforeach()
configure_file(resources/package/changelog.in ${gen}/changelog @ONLY)
list(APPEND compressed ${gen}/changelog)
set(compressed_outputs "")
foreach(f ${compressed})
  add_custom_command(OUTPUT ${f}.gz COMMAND gzip -9 -n -k -f ${f} DEPENDS ${f} VERBATIM)
  list(APPEND compressed_outputs ${f}.gz)
endforeach()
add_custom_target(lumivu_install_docs ALL DEPENDS ${compressed_outputs})

install(TARGETS lumivu lumivu-convert RUNTIME DESTINATION ${LUMIVU_BIN_DIR})
# The data folder marks an installed tree (the options file then goes to the
# user's configuration folder), so it is made even before it holds anything.
install(DIRECTORY DESTINATION ${LUMIVU_DATA_DIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/LUMIVU.HLP)
  install(FILES resources/LUMIVU.HLP DESTINATION ${LUMIVU_DATA_DIR})
endif()
install(FILES ${gen}/lumivu.desktop DESTINATION share/applications)
install(FILES ${gen}/${LUMIVU_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES resources/icons/lumivu.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 48 128 256)
  install(FILES resources/icons/lumivu-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME lumivu.png)
endforeach()
install(FILES ${gen}/lumivu.1.gz ${gen}/lumivu-convert.1.gz DESTINATION ${LUMIVU_MAN_DIR})
install(FILES resources/package/copyright ${gen}/changelog.gz DESTINATION ${LUMIVU_DOC_DIR})

# The Debian package. Its dependencies are the shared libraries the two
# programs link, found by dpkg-shlibdeps, so a new codec library adds itself.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "LUMIVU developers")
set(CPACK_PACKAGE_CONTACT "${LUMIVU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture viewer and converter for JPEG, PNG, WebP, GIF, BMP, Targa, PCX, TIFF")
# CPack puts the summary on the first line; the text follows, one line each
# (lintian wants them within 80 columns).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"LUMIVU shows JPEG, PNG, WebP, GIF, BMP (Windows and OS/2), Targa, PCX and
TIFF pictures in a window, as 8-bit palette or 24-bit pictures. It crops,
rotates, flips and resizes them, adjusts their colours, shows slideshows,
compresses batches of files and saves in any of these formats.

lumivu-convert offers the same readers and writers on the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
