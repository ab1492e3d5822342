# Compiler and linker flags that are not about one target: the hardening of
# the Release build (and so of the package), and the GCC 12 false positives.

# The hardening a Debian package gets: dpkg-buildflags under
# hardening=+all where it is installed, otherwise the same flags by hand. The
# list is also the floor: the dpkg of Debian 12 knows neither stack clash nor
# control-flow protection (later ones add them), so they come from here,
# where the compiler takes them.
# Optimisation and debug information stay the build type's (-O3, no -g).
# The sanitizer builds go without: their checks cover the same faults, and
# _FORTIFY_SOURCE gets in AddressSanitizer's way.
set(CHAT_HARDENING_COMPILE
  -fstack-protector-strong -fstack-clash-protection -fcf-protection
  -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
set(CHAT_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)
option(CHAT_HARDEN "Release builds carry the distribution's hardening flags" ON)
set(CHAT_HARDENED OFF)

if(CHAT_HARDEN AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT CHAT_SANITIZE AND NOT CHAT_TSAN)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  set(compile_flags "")
  set(link_flags "")
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${DPKG_BUILDFLAGS} --get ${kind}
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
      if(kind STREQUAL "LDFLAGS")
        list(APPEND link_flags ${flags})
      else()
        list(APPEND compile_flags ${flags})
      endif()
    endforeach()
  endif()
  list(APPEND compile_flags ${CHAT_HARDENING_COMPILE})
  list(APPEND link_flags ${CHAT_HARDENING_LINK})
  list(REMOVE_DUPLICATES compile_flags)
  list(REMOVE_DUPLICATES link_flags)
  # What this compiler and linker do not take is left out, so the build
  # works wherever Debian's compilers do (-fcf-protection is x86's alone).
  # Each is tried behind those taken before it (-Werror=format-security
  # wants -Wformat).
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)
  set(accepted "")
  foreach(flag IN LISTS compile_flags)
    string(MAKE_C_IDENTIFIER "CHAT_CXX_TAKES${flag}" takes)
    list(JOIN accepted " " CMAKE_REQUIRED_FLAGS)
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
      list(APPEND accepted ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  set(compile_flags ${accepted})
  set(accepted "")
  foreach(flag IN LISTS link_flags)
    string(MAKE_C_IDENTIFIER "CHAT_LINKER_TAKES${flag}" takes)
    check_linker_flag(CXX ${flag} ${takes})
    if(${takes})
      list(APPEND accepted ${flag})
    endif()
  endforeach()
  set(link_flags ${accepted})
  add_compile_options(${compile_flags})
  add_link_options(${link_flags})
  # PIE: Debian's GCC makes it by default; said here for every other compiler.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(CHAT_HARDENED ON)
  message(STATUS "Hardening: ${compile_flags} ${link_flags}")
endif()

# chat_gcc12_false_positive(<warning> <source>...)
# GCC 12 at -O3 warns inside libstdc++ where nothing is wrong:
# -Wrestrict on `"literal" + std::string` (GCC bug 105651), and
# -Wmaybe-uninitialized on the exception cleanup of aggregates whose
# std::string members are always initialized (static form data, tables of
# cases). Turns <warning> off for the sources named, with GCC only.
function(chat_gcc12_false_positive warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
