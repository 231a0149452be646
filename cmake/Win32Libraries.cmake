# Windows: SQLite and libical, cross-built from Debian's source packages by tools/win32-libraries.sh as
# static libraries, so that no DLL of theirs has to travel with the programs. They are kept under
# build/win32-libraries, beside the build folders, so that a second build (or a new build folder) finds
# them made; the script rebuilds one only when apt offers another version of it, or when its recipe or the
# toolchain changes.
set(KQ_WIN32_LIBRARIES ${PROJECT_SOURCE_DIR}/build/win32-libraries CACHE PATH
    "Prefix of SQLite and libical cross-built for i686-w64-mingw32")
message(STATUS "SQLite and libical for i686-w64-mingw32 in ${KQ_WIN32_LIBRARIES}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/win32-libraries.sh
                                                               ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/win32-libraries.sh ${KQ_WIN32_LIBRARIES}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "SQLite and libical for i686-w64-mingw32: tools/win32-libraries.sh failed (above)")
endif()
set(SQLite3_INCLUDE_DIR ${KQ_WIN32_LIBRARIES}/include CACHE PATH "" FORCE)
set(SQLite3_LIBRARY ${KQ_WIN32_LIBRARIES}/lib/libsqlite3.a CACHE FILEPATH "" FORCE)
set(LibIcal_DIR ${KQ_WIN32_LIBRARIES}/lib/cmake/LibIcal CACHE PATH "" FORCE)
# libical reads the zones a calendar names without defining them from its own zone files, which it looks
# for in a folder "zoneinfo" beside the folder of the program: build/win32/zoneinfo here, and in the zip.
set(KQ_ICAL_ZONEINFO ${KQ_WIN32_LIBRARIES}/share/libical/zoneinfo)
file(COPY ${KQ_ICAL_ZONEINFO} DESTINATION ${CMAKE_BINARY_DIR})
