# Windows builds: what vantor.exe and vantor-cli.exe need beside them to start on a machine with nothing else
# installed. The build's bin/ folder (the programs) and tests/ folder (the test programs) get the Qt DLLs,
# the plugins (platforms, sqldrivers, styles, imageformats, tls), the mingw runtime DLLs and Qt's Chinese
# translations at configure time, so that everything there starts from that folder, under Wine as on Windows. The
# same files are installed beside the programs, and `cpack` packs the install as the portable ZIP
# Vantor-<version>-windows-x64.zip.
include_guard(GLOBAL)

# Installed programs stand at the top of the portable folder on Windows.
set(VANTOR_INSTALL_BINDIR .)

if(NOT VANTOR_BUILD_GUI)
    return()
endif()

# The host's resource compiler (Debian's) packs with zstd, which this Qt cannot unpack.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)

set(qt_prefix ${QT6_INSTALL_PREFIX})
set(runtime_files "")
foreach(module Core Gui Widgets Sql Network)
    list(APPEND runtime_files ${qt_prefix}/${QT6_INSTALL_BINS}/Qt6${module}.dll)
endforeach()
# The C++ runtime that Qt's DLLs were linked against: the -posix compiler's libstdc++ and libgcc, and winpthread.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "${dll} of ${CMAKE_CXX_COMPILER} not found")
    endif()
    list(APPEND runtime_files ${found})
endforeach()

# Plugins by folder: the windows platform for users, offscreen and minimal for tests and machines without a screen.
set(plugin_dir ${qt_prefix}/${QT6_INSTALL_PLUGINS})
set(plugins
    platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
    sqldrivers/qsqlite.dll
    styles/qwindowsvistastyle.dll
    imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll
    tls/qschannelbackend.dll tls/qcertonlybackend.dll)

# Qt's own texts (the buttons of message and file boxes) in Chinese, from Debian's qt6-translations-l10n.
set(VANTOR_QT_TRANSLATIONS_DIR /usr/share/qt6/translations CACHE PATH "Qt's translations (.qm) to ship on Windows")
set(translation ${VANTOR_QT_TRANSLATIONS_DIR}/qtbase_zh_CN.qm)
if(NOT EXISTS ${translation})
    message(WARNING "Qt's Chinese translations not found: ${translation} (qt6-translations-l10n)")
endif()

# The folders that get them: bin/ (the programs) and tests/ (the test programs; Qt's test DLL only there).
set(runtime_folders ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(BUILD_TESTING)
    list(APPEND runtime_folders ${CMAKE_BINARY_DIR}/tests)
    file(COPY ${qt_prefix}/${QT6_INSTALL_BINS}/Qt6Test.dll DESTINATION ${CMAKE_BINARY_DIR}/tests)
endif()

# vantor_ship(<subfolder> <file>...): copies the files into <subfolder> of every runtime folder and installs them
# there beside the installed programs.
function(vantor_ship subfolder)
    foreach(file IN LISTS ARGN)
        if(NOT EXISTS ${file})
            message(FATAL_ERROR "${file} not found")
        endif()
    endforeach()
    foreach(folder IN LISTS runtime_folders)
        file(COPY ${ARGN} DESTINATION ${folder}/${subfolder})
    endforeach()
    install(FILES ${ARGN} DESTINATION ${VANTOR_INSTALL_BINDIR}/${subfolder})
endfunction()

vantor_ship(. ${runtime_files})
foreach(plugin IN LISTS plugins)
    get_filename_component(subfolder ${plugin} DIRECTORY)
    vantor_ship(${subfolder} ${plugin_dir}/${plugin})
endforeach()
if(EXISTS ${translation})
    vantor_ship(translations ${translation})
endif()

# The portable ZIP: one folder, Vantor-<version>-windows-x64, holding the programs and all of the above.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vantor)
set(CPACK_PACKAGE_VENDOR Vantor)
set(CPACK_PACKAGE_FILE_NAME Vantor-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
