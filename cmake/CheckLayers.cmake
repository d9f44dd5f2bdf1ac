# Run as `cmake -DSRC=<src folder> -P CheckLayers.cmake`: fails when a file includes a folder
# that is not below its own in the layers, so a wrong include stops the build and the test run
# instead of becoming a habit. The composition root (app) is on top and nothing includes it;
# tools sit beside it. The sale's way out goes up from the receipts' content through the
# registrar's driver and the closing to the printers after the commit and the payment screens.
# The registrar emulator ships apart from the till: it sees only the driver it stands in for,
# and nothing includes it.
cmake_minimum_required(VERSION 3.20)
set(layers db common startup login pricing scanner order receipts fiscal emulator closing printers
  payment tools app)
# What each folder may include besides itself.
set(allowed_db "")
set(allowed_common db)
set(allowed_startup db common)
set(allowed_login db common startup)
set(allowed_pricing db common startup)
set(allowed_scanner "")
set(allowed_order db common startup login pricing)
set(allowed_receipts db common startup login pricing order)
set(allowed_fiscal db common startup login pricing order receipts)
set(allowed_emulator fiscal)
set(allowed_closing db common startup login pricing order receipts fiscal)
set(allowed_printers db common startup login pricing order receipts fiscal closing)
set(allowed_payment db common startup login pricing order receipts fiscal closing printers)
set(allowed_tools db common startup login pricing order receipts fiscal closing printers payment)
set(allowed_app db common startup login pricing scanner order receipts fiscal closing printers
  payment)

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(wrong "")
foreach(file IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(folder STREQUAL file)
    continue()
  endif()
  if(NOT folder IN_LIST layers)
    string(APPEND wrong "\n  ${file}: its folder is in no layer")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^#include \"[a-z]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
    if(NOT target STREQUAL folder AND NOT target IN_LIST allowed_${folder})
      string(APPEND wrong "\n  ${file} includes ${target}/")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes against the layers (${layers}):${wrong}")
endif()
