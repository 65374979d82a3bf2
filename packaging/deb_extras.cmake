# Run by CPack once the installation is staged, before the .deb is made from
# it: what Debian asks of a package beyond the installation itself. The
# manual pages are compressed, and the copyright file and the changelog,
# compressed too, go to share/doc/keystead. gzip -n keeps the file's name and
# time out of the archive, so that the same sources make the same package.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no staged installation at ${root}")
endif()

function(compress from to)
  execute_process(COMMAND gzip -9 -n -c "${from}" OUTPUT_FILE "${to}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${from}")
  endif()
  file(CHMOD "${to}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  compress("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${root}/share/doc" "${doc}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${CPACK_KEYSTEAD_PACKAGING_DIR}/debian/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
compress("${CPACK_KEYSTEAD_PACKAGING_DIR}/debian/changelog" "${doc}/changelog.gz")
