# vantor_add_test(<layer> <Name> SOURCES ... LIBS ... [PROPERTIES ...])
# Registers tests/<layer>/<Name>.cpp as the CTest test "<layer>.<Name-without-Test>".
# Test programs go to tests/ of the build folder (a Windows build puts the Qt DLLs and plugins there too).
set(VANTOR_TEST_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

function(vantor_add_test layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    set(target ${layer}_${name})
    add_executable(${target} ${name}.cpp ${ARG_SOURCES})
    if(layer STREQUAL "engine")
        set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF) # engine tests build without Qt
    endif()
    target_link_libraries(${target} PRIVATE vantor_options ${ARG_LIBS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/util) # Qt-free headers there too
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTOR_TEST_OUTPUT_DIRECTORY})
    string(REGEX REPLACE "^Test" "" short ${name})
    # Window tests on the offscreen platform. Wine does not hand QT_QPA_PLATFORM to the program: a Windows build
    # names the platform on the command line.
    set(arguments "")
    if(WIN32 AND layer STREQUAL "gui")
        set(arguments -platform offscreen)
    endif()
    # From the test programs' folder: a Windows test finds vantor-cli as ../bin/vantor-cli.exe from there.
    add_test(NAME ${layer}.${short} COMMAND ${target} ${arguments} WORKING_DIRECTORY ${VANTOR_TEST_OUTPUT_DIRECTORY})
    set(env "QT_QPA_PLATFORM=offscreen" "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/runtime" "LC_ALL=C.UTF-8")
    if(CMAKE_CROSSCOMPILING)
        # Windows leg: the test runs under Wine (the toolchain's emulator) in a prefix inside the build folder.
        list(APPEND env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
        list(JOIN arguments " " joined)
        set(kind qttest)
        if(ARG_LIBS MATCHES "GTest::")
            set(kind gtest)
        endif()
        set_property(GLOBAL APPEND PROPERTY VANTOR_CROSS_TESTS "${target}|${kind}|${joined}")
    endif()
    set(timeout 120)
    if(VANTOR_SANITIZE OR VANTOR_TSAN)
        set(timeout 480) # the sanitizers make the kill, load and fault tests several times slower
    endif()
    set_tests_properties(${layer}.${short} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout} ${ARG_PROPERTIES})
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# vantor_add_layer_tests(<layer> LIBS ... [EXCLUDE Name...]): every tests/<layer>/Test*.cpp but the excluded ones
# (registered on their own) becomes the test "<layer>.<Name>". Tests that talk to the PostgreSQL test server run one
# at a time.
function(vantor_add_layer_tests layer)
    cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Test*.cpp)
    foreach(test_source IN LISTS sources)
        get_filename_component(name ${test_source} NAME_WE)
        if(name IN_LIST ARG_EXCLUDE)
            continue()
        endif()
        file(READ ${test_source} content)
        set(props "")
        if(content MATCHES "addEngineRows|postgresConnectionString")
            set(props RESOURCE_LOCK postgres)
        endif()
        vantor_add_test(${layer} ${name} LIBS ${ARG_LIBS} PROPERTIES ${props})
    endforeach()
endfunction()

# A cross build writes the list of its test executables to windows-tests.txt, for scripts/lib/windows-leg.sh: one a
# line, the path, "gtest" or "qttest" and the arguments, separated by tabs. Called once, after every test is
# registered.
function(vantor_write_cross_test_list)
    get_property(entries GLOBAL PROPERTY VANTOR_CROSS_TESTS)
    set(lines "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 target)
        list(GET parts 1 kind)
        list(LENGTH parts count)
        set(arguments "")
        if(count GREATER 2)
            list(GET parts 2 arguments)
        endif()
        string(APPEND lines "$<TARGET_FILE:${target}>\t${kind}\t${arguments}\n")
    endforeach()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.txt CONTENT "${lines}")
endfunction()
if(CMAKE_CROSSCOMPILING)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vantor_write_cross_test_list)
endif()
