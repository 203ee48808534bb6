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
set(translations "")
foreach(qm qtbase_zh_CN.qm)
    if(EXISTS ${VANTOR_QT_TRANSLATIONS_DIR}/${qm})
        list(APPEND translations ${VANTOR_QT_TRANSLATIONS_DIR}/${qm})
    endif()
endforeach()
if(NOT translations)
    message(WARNING "Qt's Chinese translations not found in ${VANTOR_QT_TRANSLATIONS_DIR} (qt6-translations-l10n)")
endif()

# Into bin/ (the programs) and tests/ (the test programs; Qt's test DLL only there).
set(outs ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(BUILD_TESTING)
    list(APPEND outs ${CMAKE_BINARY_DIR}/tests)
    file(COPY ${qt_prefix}/${QT6_INSTALL_BINS}/Qt6Test.dll DESTINATION ${CMAKE_BINARY_DIR}/tests)
endif()
foreach(out IN LISTS outs)
    file(COPY ${runtime_files} DESTINATION ${out})
    foreach(plugin IN LISTS plugins)
        get_filename_component(folder ${plugin} DIRECTORY)
        if(NOT EXISTS ${plugin_dir}/${plugin})
            message(FATAL_ERROR "Qt plugin ${plugin_dir}/${plugin} not found")
        endif()
        file(COPY ${plugin_dir}/${plugin} DESTINATION ${out}/${folder})
    endforeach()
    if(translations)
        file(COPY ${translations} DESTINATION ${out}/translations)
    endif()
endforeach()
install(FILES ${runtime_files} DESTINATION ${VANTOR_INSTALL_BINDIR})
foreach(plugin IN LISTS plugins)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${plugin_dir}/${plugin} DESTINATION ${VANTOR_INSTALL_BINDIR}/${folder})
endforeach()
if(translations)
    install(FILES ${translations} DESTINATION ${VANTOR_INSTALL_BINDIR}/translations)
endif()

# The portable ZIP: one folder, Vantor-<version>-windows-x64, holding the programs and all of the above.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Vantor)
set(CPACK_PACKAGE_VENDOR Vantor)
set(CPACK_PACKAGE_FILE_NAME Vantor-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
