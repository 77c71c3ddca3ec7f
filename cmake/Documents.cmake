# The documents installed beside the programs: the manual pages and the software catalogue
# (AppStream) entries, which carry the programs' versions put in here, and the package's
# copyright and changelog. Manual pages and the changelog are installed compressed with
# "gzip -9n", which leaves out the name and time stamp, so that equal sources give equal files.

# The prefix of the catalogue ids, a reverse domain name of the project; each entry's id and
# its file name are <prefix>.<program>.
set(METERS_APP_ID_PREFIX org.example.soundmeters)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(meters_docs_dir ${PROJECT_BINARY_DIR}/docs)
set(meters_gzipped)

# meters_gzip(FILE): compresses FILE (in the build tree) into FILE.gz at build time.
function(meters_gzip file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9n --keep --force ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  set(meters_gzipped ${meters_gzipped} ${file}.gz PARENT_SCOPE)
endfunction()

foreach(program ommix hertzo)
  configure_file(data/man/${program}.1.in ${meters_docs_dir}/${program}.1 @ONLY)
  meters_gzip(${meters_docs_dir}/${program}.1)
  install(FILES ${meters_docs_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(metainfo ${meters_docs_dir}/${METERS_APP_ID_PREFIX}.${program}.metainfo.xml)
  configure_file(data/metainfo/${program}.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

# The package's changelog, in Debian's format, names the package's own version on its first
# line; a release that forgets it stops here rather than ships a changelog of another version.
file(STRINGS data/package/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/package/changelog does not begin with the package's version: "
                      "'${PROJECT_NAME} (${PROJECT_VERSION})'")
endif()
configure_file(data/package/changelog ${meters_docs_dir}/changelog COPYONLY)
meters_gzip(${meters_docs_dir}/changelog)
install(FILES data/package/copyright ${meters_docs_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

add_custom_target(meters_docs ALL DEPENDS ${meters_gzipped})
