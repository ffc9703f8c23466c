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

include(GNUInstallDirs)
set(MNEMORA_INSTALL_RESOURCES "${CMAKE_INSTALL_DATADIR}/mnemora")
install(DIRECTORY resources/engine resources/brand resources/icons
        DESTINATION "${MNEMORA_INSTALL_RESOURCES}"
        PATTERN "__pycache__" EXCLUDE)
install(FILES "${MNEMORA_BUILD_RESOURCES}/runtime/build-info.txt"
        DESTINATION "${MNEMORA_INSTALL_RESOURCES}/runtime")
install(CODE "
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MNEMORA_INSTALL_RESOURCES}/runtime/bin\")
    file(MAKE_DIRECTORY \"\${dest}\")
    file(CREATE_LINK \"${MNEMORA_PYTHON3}\" \"\${dest}/python3\" SYMBOLIC)
")
