# Linux packages of the install tree (`cpack` or the `package` target, in the build folder; `cpack -B DIR` into DIR):
#   vantor_<version>_<arch>.deb               for Debian and its derivatives, installed under /usr
#   vantor-<version>-linux-<processor>.tar.gz the same tree (bin/, share/) in one folder, to unpack anywhere
# Both use the system's Qt: the .deb names the packages it needs, the archive's user installs them. The program
# finds its shipped files as ../share/vantor from its own folder and keeps its data in ~/.local/share/Vantor
# (Locations), so either tree may stay read-only.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR Vantor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Backup and sync of the drafts of the JianyingPro video editor")
set(CPACK_PACKAGE_DESCRIPTION
    "Vantor reads the draft index of the JianyingPro video editor, lists the drafts
by month and turns chosen drafts into backup or sync projects kept in a local
SQLite (or PostgreSQL) database. It runs batch backups, restores, folder mirrors
(sync and reverse sync), deletions and moves of draft folders and of the media
files the drafts use, in its window or from vantor-cli for scheduled runs.")
set(CPACK_PACKAGE_FILE_NAME vantor-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(VANTOR_PACKAGE_MAINTAINER "Vantor maintainers <maintainers@vantor.invalid>"
    CACHE STRING "The Maintainer field of the .deb")

set(CPACK_DEBIAN_PACKAGE_NAME vantor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(VANTOR_DPKG dpkg)
if(VANTOR_DPKG)
    execute_process(COMMAND ${VANTOR_DPKG} --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
# The libraries the programs link (Qt's among them, QtSvg with its plugins), with their versions, come from
# dpkg-shlibdeps; listed here is what Qt loads at run time and no linker sees: the SQL drivers of the two stores, a
# font with Chinese glyphs (without one every text is boxes) and Qt's own Chinese texts (VantorApplication).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, fonts-wqy-microhei, qt6-translations-l10n")

set(CPACK_GENERATOR DEB TGZ)
find_program(VANTOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT VANTOR_DPKG OR NOT VANTOR_DPKG_SHLIBDEPS)
    # Without them the .deb would name none of the libraries it links.
    message(STATUS "dpkg or dpkg-shlibdeps (package dpkg-dev) not found: cpack makes the .tar.gz only")
    set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
