# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the packages: every ELF file is
# stripped as Debian's dh_strip strips it, without its symbols, its .comment section (the
# compiler's version, which the C runtime's start files bring in too) and its .note section.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
