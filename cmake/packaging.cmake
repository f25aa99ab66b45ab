# Release packages, made by `cmake --build <build> --target package` (CPack):
#   Linux:   strandel-<version>-linux-x86_64.tar.gz   bin/, share/man/man1/, share/doc/strandel/
#   Windows: strandel-<version>-win64.zip             strandel.exe, README.md, LICENSE, strandel.txt
# Each holds what `cmake --install` installs, under one folder named like the
# package, with the program stripped, and lands in the build folder next to
# a .sha256 file.  A Windows package comes from a cross build (a WIN32
# toolchain); it is a plain zip, no installer.
set(CPACK_PACKAGE_NAME strandel)
set(CPACK_PACKAGE_VENDOR strandel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts game talk tables to editable text and back")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(strandel_platform win64)
  else()
    set(strandel_platform win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" strandel_platform)
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME strandel-${PROJECT_VERSION}-${strandel_platform})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# A source package is what `git archive` gives; keep CPack's from sweeping up
# build folders and the repository.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/fuzz/artifacts/")

include(CPack)
