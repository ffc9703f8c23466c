# The resource tree the program looks for beside its executable:
#   resources/engine, resources/brand, resources/icons  -> links into the source tree
#   resources/runtime/bin/python3                      -> link to the system interpreter
#   resources/runtime/build-info.txt                   -> the version and build the scripts report
# Installed, the same tree lives in share/mnemora/.
set(MNEMORA_BUILD_RESOURCES "${CMAKE_BINARY_DIR}/resources")

function(mnemora_stage_resources)
    file(MAKE_DIRECTORY "${MNEMORA_BUILD_RESOURCES}/runtime/bin")
    foreach(dir engine brand icons)
        if(NOT EXISTS "${MNEMORA_BUILD_RESOURCES}/${dir}")
            file(CREATE_LINK "${CMAKE_SOURCE_DIR}/resources/${dir}"
                 "${MNEMORA_BUILD_RESOURCES}/${dir}" SYMBOLIC)
        endif()
    endforeach()
    if(NOT EXISTS "${MNEMORA_BUILD_RESOURCES}/runtime/bin/python3")
        file(CREATE_LINK "${MNEMORA_PYTHON3}"
             "${MNEMORA_BUILD_RESOURCES}/runtime/bin/python3" SYMBOLIC)
    endif()
    file(CONFIGURE OUTPUT "${MNEMORA_BUILD_RESOURCES}/runtime/build-info.txt"
         CONTENT "${MNEMORA_PUBLIC_VERSION} (${MNEMORA_BUILD_NUMBER})\n" @ONLY)
endfunction()

mnemora_stage_resources()

# The scripts' compiled forms, beside their sources (in __pycache__, which git
# ignores). The program and the AI clients start the scripts with -B, which
# stops the interpreter from writing these files, not from reading them; each
# records a hash of its source, so an edited script is compiled afresh in
# memory until the next build rather than run stale.
file(GLOB_RECURSE MNEMORA_ENGINE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/engine/*.py")
set(MNEMORA_BYTECODE_STAMP "${CMAKE_BINARY_DIR}/engine-bytecode.stamp")
add_custom_command(OUTPUT "${MNEMORA_BYTECODE_STAMP}"
    COMMAND "${MNEMORA_PYTHON3}" -m compileall -q --invalidation-mode checked-hash
            "${CMAKE_SOURCE_DIR}/resources/engine"
    COMMAND "${CMAKE_COMMAND}" -E touch "${MNEMORA_BYTECODE_STAMP}"
    DEPENDS ${MNEMORA_ENGINE_SOURCES}
    COMMENT "Compiling the engine scripts"
    VERBATIM)
add_custom_target(mnemora_engine_bytecode ALL DEPENDS "${MNEMORA_BYTECODE_STAMP}")

include(GNUInstallDirs)
set(MNEMORA_INSTALL_RESOURCES "${CMAKE_INSTALL_DATADIR}/mnemora")
install(DIRECTORY resources/engine resources/brand resources/icons
        DESTINATION "${MNEMORA_INSTALL_RESOURCES}"
        PATTERN "__pycache__" EXCLUDE)
install(CODE "
    execute_process(COMMAND \"${MNEMORA_PYTHON3}\" -m compileall -q --invalidation-mode checked-hash
                            -d \"\${CMAKE_INSTALL_PREFIX}/${MNEMORA_INSTALL_RESOURCES}/engine\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MNEMORA_INSTALL_RESOURCES}/engine\"
                    COMMAND_ERROR_IS_FATAL ANY)
")
install(FILES "${MNEMORA_BUILD_RESOURCES}/runtime/build-info.txt"
        DESTINATION "${MNEMORA_INSTALL_RESOURCES}/runtime")
install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MNEMORA_INSTALL_RESOURCES}/runtime/bin\")
    file(MAKE_DIRECTORY \"\${dest}\")
    file(CREATE_LINK \"${MNEMORA_PYTHON3}\" \"\${dest}/python3\" SYMBOLIC)
")
