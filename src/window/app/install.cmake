# The files the program reads from its application root, built beside it,
# and the install layout.
#
# Installed, the application root is <prefix>/lib/norvane-photo-recovery:
#   bin/norvane-photo-recovery, bin/norvane-carve   the programs
#   Themes/, Language/, option.cfg, help.html        beside bin/, as in build/
# with links in <prefix>/bin (the program finds its root through the real
# path of its executable), a desktop entry in <prefix>/share/applications
# that starts the program through pkexec, and the icon in
# <prefix>/share/icons/hicolor. The polkit action that lets pkexec do so goes
# to /usr/share/polkit-1/actions whatever the prefix: polkit reads no other
# folder.

set(data_dir ${CMAKE_SOURCE_DIR}/data)
set(icon_dir ${CMAKE_BINARY_DIR}/icon)
set(icon ${icon_dir}/application/application.png)
add_custom_command(
  OUTPUT ${NORVANE_APP_ROOT}/option.cfg ${NORVANE_APP_ROOT}/help.html
  COMMAND ${CMAKE_COMMAND} -E copy ${data_dir}/option.cfg ${data_dir}/help.html ${NORVANE_APP_ROOT}
  DEPENDS ${data_dir}/option.cfg ${data_dir}/help.html
  COMMENT "Copying the option file and the user guide")
# The icon is the theme's application picture, so the two never differ.
add_custom_command(
  OUTPUT ${icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  COMMAND ${CMAKE_COMMAND} -E chdir ${icon_dir} ${CMAKE_COMMAND} -E tar xf ${NORVANE_APP_ROOT}/Themes/default.zip
          application/application.png
  DEPENDS norvane_theme ${NORVANE_APP_ROOT}/Themes/default.zip
  COMMENT "Taking the application icon from the theme")
add_custom_target(norvane_app_data ALL DEPENDS ${NORVANE_APP_ROOT}/option.cfg ${NORVANE_APP_ROOT}/help.html ${icon})

set(app_root lib/norvane-photo-recovery)
install(TARGETS norvane-photo-recovery RUNTIME DESTINATION ${app_root}/bin)
# The command-line front end is defined later (src/cli): named by its file.
install(PROGRAMS $<TARGET_FILE:norvane-carve> DESTINATION ${app_root}/bin)
install(DIRECTORY ${NORVANE_APP_ROOT}/Themes ${NORVANE_APP_ROOT}/Language DESTINATION ${app_root})
install(FILES ${data_dir}/option.cfg ${data_dir}/help.html DESTINATION ${app_root})
install(FILES ${icon} DESTINATION share/icons/hicolor/256x256/apps RENAME norvane-photo-recovery.png)

# Links and the desktop entry name the installed program by its final path,
# which is only known when installing (cmake --install --prefix ...).
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin" "${root}/share/applications")
  foreach(program norvane-photo-recovery norvane-carve)
    if(EXISTS "${root}/lib/norvane-photo-recovery/bin/${program}")
      message(STATUS "Linking: ${root}/bin/${program}")
      file(CREATE_LINK "../lib/norvane-photo-recovery/bin/${program}" "${root}/bin/${program}" SYMBOLIC)
    endif()
  endforeach()
  set(NORVANE_EXEC "${CMAKE_INSTALL_PREFIX}/lib/norvane-photo-recovery/bin/norvane-photo-recovery")
]])
install(CODE "configure_file(\"${data_dir}/norvane-photo-recovery.desktop.in\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/norvane-photo-recovery.desktop\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/norvane-photo-recovery.desktop\")")
# The action names the program by the same path as the desktop entry: pkexec
# keeps the display only for the program its action names.
install(CODE "set(policy \"\$ENV{DESTDIR}/usr/share/polkit-1/actions/com.norvane.photo-recovery.policy\")
  configure_file(\"${data_dir}/com.norvane.photo-recovery.policy.in\" \"\${policy}\" @ONLY)
  message(STATUS \"Installing: \${policy}\")")
