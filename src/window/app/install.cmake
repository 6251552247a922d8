# The files the program reads from its application root, built beside it,
# and the install layout. Included from the top-level list, once both
# programs are defined.
#
# Installed, the application root is <prefix>/lib/norvane-photo-recovery:
#   bin/norvane-photo-recovery, bin/norvane-carve   the programs (stripped
#                                                    when packaged)
#   Themes/, Language/, option.cfg, help.html        beside bin/, as in build/
# with links in <prefix>/bin (the program finds its root through the real
# path of its executable), a desktop entry in <prefix>/share/applications
# that starts the program through pkexec, the icons in the hicolor theme, the
# AppStream description, the manual pages and the copyright and changelog in
# <prefix>/share/doc/norvane-photo-recovery. The polkit action that lets
# pkexec start the program goes to /usr/share/polkit-1/actions whatever the
# prefix: polkit reads no other folder.
#
# The desktop entry's name is the AppStream id, so software centres join the
# two; the icon keeps the program's name, which the polkit action uses too.

set(data_dir ${CMAKE_SOURCE_DIR}/data)
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
set(NORVANE_APP_ID com.norvane.PhotoRecovery)
add_custom_command(
  OUTPUT ${NORVANE_APP_ROOT}/option.cfg ${NORVANE_APP_ROOT}/help.html
  COMMAND ${CMAKE_COMMAND} -E copy ${data_dir}/option.cfg ${data_dir}/help.html ${NORVANE_APP_ROOT}
  DEPENDS ${data_dir}/option.cfg ${data_dir}/help.html
  COMMENT "Copying the option file and the user guide")

# The icons are the theme's application picture, drawn by the same code at
# each size rather than scaled down from the largest.
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icons)
foreach(size 48 64 128 256)
  set(icon ${icon_dir}/${size}x${size}/apps/norvane-photo-recovery.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}/${size}x${size}/apps
    COMMAND norvane_theme_maker --icon ${size} ${icon}
    DEPENDS norvane_theme_maker
    COMMENT "Drawing the ${size} pixel icon")
  list(APPEND icons ${icon})
endforeach()

# Manual pages and the changelog are shipped compressed, without a time stamp
# in the gzip header, so the same sources give the same package.
set(doc_build_dir ${CMAKE_BINARY_DIR}/packaging)
set(compressed)
foreach(source norvane-carve.1 norvane-photo-recovery.1 changelog)
  add_custom_command(
    OUTPUT ${doc_build_dir}/${source}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${packaging_dir}/${source} ${doc_build_dir}/${source}
    COMMAND gzip -9nf ${doc_build_dir}/${source}
    DEPENDS ${packaging_dir}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${doc_build_dir}/${source}.gz)
endforeach()
add_custom_target(norvane_app_data ALL
  DEPENDS ${NORVANE_APP_ROOT}/option.cfg ${NORVANE_APP_ROOT}/help.html ${icons} ${compressed})

set(app_root lib/norvane-photo-recovery)
install(TARGETS norvane-photo-recovery norvane-carve RUNTIME DESTINATION ${app_root}/bin)
install(DIRECTORY ${NORVANE_APP_ROOT}/Themes ${NORVANE_APP_ROOT}/Language DESTINATION ${app_root})
install(FILES ${data_dir}/option.cfg ${data_dir}/help.html DESTINATION ${app_root})
install(DIRECTORY ${icon_dir}/ DESTINATION share/icons/hicolor)
install(FILES ${packaging_dir}/${NORVANE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${doc_build_dir}/norvane-carve.1.gz ${doc_build_dir}/norvane-photo-recovery.1.gz
        DESTINATION share/man/man1)
install(FILES ${packaging_dir}/copyright ${doc_build_dir}/changelog.gz DESTINATION share/doc/norvane-photo-recovery)
# What lintian is told to accept of the package, and why, is in the file.
install(FILES ${packaging_dir}/lintian-overrides DESTINATION share/lintian/overrides RENAME norvane-photo-recovery)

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
install(CODE "set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${NORVANE_APP_ID}.desktop\")
  configure_file(\"${data_dir}/${NORVANE_APP_ID}.desktop.in\" \"\${entry}\" @ONLY)
  message(STATUS \"Installing: \${entry}\")")
# The action names the program by the same path as the desktop entry: pkexec
# keeps the display only for the program its action names.
install(CODE "set(policy \"\$ENV{DESTDIR}/usr/share/polkit-1/actions/com.norvane.photo-recovery.policy\")
  configure_file(\"${data_dir}/com.norvane.photo-recovery.policy.in\" \"\${policy}\" @ONLY)
  message(STATUS \"Installing: \${policy}\")")
