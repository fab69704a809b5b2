# Builds the interface into OUT_DIR: installs the locked packages first when
# node_modules is missing, then runs `npm run build` (type check and bundle).
# The Node.js that scripts/setup.sh installed into the checkout (NODE_DIR),
# when it is there, runs npm and the tools.
# Called as: cmake -DNPM=... -DUI_DIR=... -DOUT_DIR=... -DNODE_DIR=... -P build_ui.cmake
if(NODE_DIR AND EXISTS "${NODE_DIR}/node")
  set(ENV{PATH} "${NODE_DIR}:$ENV{PATH}")
endif()
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  execute_process(COMMAND "${NPM}" ci WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
execute_process(
  COMMAND "${NPM}" run build -- --outDir "${OUT_DIR}" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR}")
endif()
