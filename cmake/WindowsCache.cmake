# Where tools/windows-deps.sh keeps the Windows build's libraries: BUCH_WINDOWS_CACHE (a CMake
# variable or the environment), else the user's cache folder. The toolchain file includes this;
# the script asks it with `cmake -P cmake/WindowsCache.cmake`, so the rule lives here alone.
if(NOT BUCH_WINDOWS_CACHE)
    if(DEFINED ENV{BUCH_WINDOWS_CACHE} AND NOT "$ENV{BUCH_WINDOWS_CACHE}" STREQUAL "")
        set(BUCH_WINDOWS_CACHE "$ENV{BUCH_WINDOWS_CACHE}")
    elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(BUCH_WINDOWS_CACHE "$ENV{XDG_CACHE_HOME}/tessaryn-bucheditor/windows")
    else()
        set(BUCH_WINDOWS_CACHE "$ENV{HOME}/.cache/tessaryn-bucheditor/windows")
    endif()
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${BUCH_WINDOWS_CACHE}")
endif()
