# The protections Debian's own packages get from dpkg-buildflags, so they hold whoever builds:
# ./run.sh, `cmake --install`, cpack and the Windows build alike. Each flag goes in only when
# the compiler accepts it. The sanitizer and fuzz builds keep every flag that fits beside the
# sanitizers; _FORTIFY_SOURCE does not: AddressSanitizer intercepts the plain libc calls, not
# all of their checked variants, so it would miss overflows there.
option(BUCH_HARDEN "Build with the distributions' hardening flags" ON)
if(NOT BUCH_HARDEN)
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# buch_harden_compile(flags…): all of them, tried together, or none.
function(buch_harden_compile)
    string(MAKE_C_IDENTIFIER "BUCH_HAS${ARGN}" var)
    string(JOIN " " flags ${ARGN})
    check_cxx_compiler_flag("${flags}" ${var})
    if(${var})
        add_compile_options(${ARGN})
    endif()
endfunction()

function(buch_harden_link flag)
    string(MAKE_C_IDENTIFIER "BUCH_LINKS${flag}" var)
    check_linker_flag(CXX ${flag} ${var})
    if(${var})
        add_link_options(${flag})
    endif()
endfunction()

# A format string that is not a literal and has no arguments is an error, as in Debian.
buch_harden_compile(-Wformat -Werror=format-security)
buch_harden_compile(-fstack-protector-strong)

if(WIN32)
    # MinGW links __stack_chk_fail from libssp-0.dll, which ships beside the program; ASLR
    # with 64-bit addresses and DEP, whatever the linker's defaults.
    if(BUCH_HAS_fstack_protector_strong)
        add_link_options(-fstack-protector-strong)
    endif()
    buch_harden_link(LINKER:--dynamicbase)
    buch_harden_link(LINKER:--high-entropy-va)
    buch_harden_link(LINKER:--nxcompat)
    return()
endif()

buch_harden_compile(-fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    buch_harden_compile(-fcf-protection)
endif()
# Level 3 checks copies whose size the compiler knows only at run time (into vectors and
# other allocations); at level 2 nearly every copy here has either a size proven safe or none
# known, so nothing would be checked. glibc before 2.34 and compilers without
# __builtin_dynamic_object_size take it as level 2. Fortifying needs the optimiser (glibc
# warns without it, an error with -Werror), and a compiler that defines it itself gets this
# level instead of a redefinition warning.
if(NOT BUCH_SANITIZE AND NOT BUCH_FUZZ)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()

# Position-independent executables, and relocations resolved at start so their tables can be
# made read-only (RELRO with BIND_NOW).
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
buch_harden_link(LINKER:-z,relro)
buch_harden_link(LINKER:-z,now)
