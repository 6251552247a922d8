# Run by CPack on the staged files before they are packed: strips the
# programs as Debian's own packaging does, dropping the symbols not needed to
# run and the compiler's comment and note sections, which a stripped program
# has no use for.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/norvane-photo-recovery/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(
    COMMAND ${CPACK_NORVANE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()
