# Who each program is to a desktop, fixed at build time so that a renamed or
# installed binary still matches its launcher, icon and dock entry.
# Keyed by the build target; the desktop files, metainfo, install rules and
# the package test all read these values.
set(CHAT_PROGRAMS Halvern main)

set(CHAT_Halvern_ROLE server)
set(CHAT_Halvern_APP_NAME Halvern)
set(CHAT_Halvern_WM_INSTANCE halvern)
set(CHAT_Halvern_WM_CLASS Halvern)
set(CHAT_Halvern_DESKTOP_ID org.halvern.Server)
set(CHAT_Halvern_ICON_NAME org.halvern.Server)
set(CHAT_Halvern_BINARY halvern)

set(CHAT_main_ROLE client)
set(CHAT_main_APP_NAME HalvernChat)
set(CHAT_main_WM_INSTANCE halvern-chat)
set(CHAT_main_WM_CLASS HalvernChat)
set(CHAT_main_DESKTOP_ID org.halvern.Chat)
set(CHAT_main_ICON_NAME org.halvern.Chat)
set(CHAT_main_BINARY halvern-chat)

# chat_program_identity(<target> [PROGRAM <Halvern|main>])
# Gives <target> the identity of PROGRAM (default: <target> itself) as string
# literals CHAT_APP_NAME, CHAT_WM_INSTANCE, CHAT_WM_CLASS, CHAT_DESKTOP_ID and
# CHAT_ICON_NAME. PROGRAM serves targets that compile a program's entry file
# under another name, such as tests.
function(chat_program_identity target)
  cmake_parse_arguments(arg "" "PROGRAM" "" ${ARGN})
  if(NOT arg_PROGRAM)
    set(arg_PROGRAM ${target})
  endif()
  if(NOT arg_PROGRAM IN_LIST CHAT_PROGRAMS)
    message(FATAL_ERROR "chat_program_identity: no identity for program '${arg_PROGRAM}'")
  endif()
  set(p CHAT_${arg_PROGRAM})
  target_compile_definitions(${target} PRIVATE
    CHAT_APP_NAME="${${p}_APP_NAME}"
    CHAT_WM_INSTANCE="${${p}_WM_INSTANCE}"
    CHAT_WM_CLASS="${${p}_WM_CLASS}"
    CHAT_DESKTOP_ID="${${p}_DESKTOP_ID}"
    CHAT_ICON_NAME="${${p}_ICON_NAME}")
endfunction()

# chat_install_program(<target>)
# Installs the program under its installed name, stripped as Debian strips
# programs when the install strips (cmake --install --strip, and CPack, see
# CPACK_STRIP_FILES): install(TARGETS) strips but cannot rename.
function(chat_install_program target)
  set(name ${CHAT_${target}_BINARY})
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
endfunction()

# cpack -G DEB in a built tree makes the Debian package. Installing never
# builds first: the package test runs cpack while other tests use the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CHAT_PACKAGE_MAINTAINER "The Halvern developers <halvern@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvern)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Halvern developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text chat for a local network: server and client")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CHAT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The control files (md5sums) 0644, as Debian expects.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Without them Qt's own menus and dialogs stay English in the Russian windows;
# without the daemon the server is not announced and the client finds none
# (the Avahi client library itself comes through shlibdeps); without Qt's
# Wayland platform both programs abort on a Wayland session that has no
# XWayland, and run as X11 programs where it has (wayland-client comes
# through shlibdeps); without xdg-open a link in the transcript opens nothing;
# without libcanberra's PulseAudio backend and the sound theme the client's
# message sound stays silent where the notification service does not play it
# (libcanberra itself comes through shlibdeps); without the dictionaries the
# input box marks no misspelled word and a declined name is no mention
# (libhunspell comes through shlibdeps).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, avahi-daemon, qt6-wayland, xdg-utils, libcanberra-pulse, sound-theme-freedesktop, hunspell-ru, hunspell-en-us")
# The summary is the synopsis line; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "halvern relays a text chat among up to ten people on a local network over
TCP port 5000; halvern-chat joins it by the server's address and a user
name. Both are desktop programs with Russian windows; their messages
travel in the Windows-1251 code page.")
include(CPack)
