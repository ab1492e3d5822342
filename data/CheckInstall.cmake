# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DDATADIR=share -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
    ${BINDIR}/Halvern
    ${BINDIR}/main
    ${DATADIR}/applications/halvern.desktop
    ${DATADIR}/applications/chat-client.desktop)
foreach(icon halvern chat-client)
  list(APPEND expected
       ${DATADIR}/icons/hicolor/48x48/apps/${icon}.png
       ${DATADIR}/icons/hicolor/scalable/apps/${icon}.svg)
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# Each launcher starts an installed program and names an installed icon.
foreach(pair "halvern.desktop;Halvern;halvern" "chat-client.desktop;main;chat-client")
  list(GET pair 0 desktop)
  list(GET pair 1 program)
  list(GET pair 2 icon)
  file(STRINGS ${PREFIX}/${DATADIR}/applications/${desktop} lines)
  if(NOT "Exec=${program}" IN_LIST lines OR NOT "Icon=${icon}" IN_LIST lines)
    message(FATAL_ERROR "${desktop} does not start ${program} with the icon ${icon}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
