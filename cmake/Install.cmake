# Where an installed Kassa lives, and every rule that puts it there. The packages in debian/
# split what this installs: the till (kassa), the registrar emulator (kassa-fprn-emulator) and the
# server's scripts (kassa-server).
include(GNUInstallDirs)

# The driver libraries and the host process that loads them share one private folder: an
# installed till loads drivers from there and nowhere else.
set(KASSA_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/kassa)
set(KASSA_INSTALLED_DEFINES
  KASSA_INSTALLED_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}"
  KASSA_INSTALLED_DRIVER_DIR="${CMAKE_INSTALL_FULL_LIBDIR}/kassa")
target_compile_definitions(kassa_common PRIVATE ${KASSA_INSTALLED_DEFINES})
target_compile_definitions(kassa_fiscal_plugin PRIVATE ${KASSA_INSTALLED_DEFINES})

install(TARGETS kassa kassa-util RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kassa-fiscal-host RUNTIME DESTINATION ${KASSA_DRIVER_INSTALL_DIR})
install(TARGETS fprn_emulator LIBRARY DESTINATION ${KASSA_DRIVER_INSTALL_DIR})

# The server's side: the schema, the till's own database user, the till's optional two-step
# closing and the trial sale's menu.
install(FILES
  ${PROJECT_SOURCE_DIR}/sql/schema.sql
  ${PROJECT_SOURCE_DIR}/sql/till-user.sql
  ${PROJECT_SOURCE_DIR}/sql/till-closing.sql
  ${PROJECT_SOURCE_DIR}/sql/trial-sale.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kassa/sql)

# The desktop's menu entry and icon.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/share/kassa.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/share/kassa.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
