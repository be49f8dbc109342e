# A key and a host given once on the command line stay for every later
# configure of the build folder, the key id that is embedded is printed, and
# a changed key file is picked up by the automatic re-run.
#
# cmake -DKEY_TOOL=... -DPROBE_SOURCE=... -DWORK_DIR=... -DGENERATOR=... -P update_settings_test.cmake

foreach(var KEY_TOOL PROBE_SOURCE WORK_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(build "${WORK_DIR}/build")
set(key_file "${WORK_DIR}/release-key.pub")

function(make_key file out_id)
  execute_process(COMMAND "${KEY_TOOL}" "${file}" OUTPUT_VARIABLE id RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR NOT id MATCHES "^[0-9A-F]+$")
    message(FATAL_ERROR "the key tool failed: ${rc}")
  endif()
  set(${out_id} "${id}" PARENT_SCOPE)
endfunction()

# Runs cmake with `args`; the configure output in `out_log`.
function(configure out_log)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} OUTPUT_VARIABLE log ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configure failed (${ARGN}):\n${log}\n${err}")
  endif()
  set(${out_log} "${log}" PARENT_SCOPE)
endfunction()

# The configure printed `id`, and the package configuration embeds the text
# of `file` and `host`.
function(expect_embedded step log id file host)
  string(FIND "${log}" "Update-signing key id: ${id} (${file})" at)
  if(at LESS 0)
    message(FATAL_ERROR "${step}: the key id ${id} of ${file} was not printed:\n${log}")
  endif()
  file(READ "${file}" key_text)
  string(STRIP "${key_text}" key_text)
  file(READ "${build}/app.json" package)
  string(JSON pubkey GET "${package}" plugins updater pubkey)
  string(JSON endpoint GET "${package}" plugins updater endpoints 0)
  if(NOT pubkey STREQUAL key_text)
    message(FATAL_ERROR "${step}: the package embeds another key: ${pubkey}")
  endif()
  if(NOT endpoint STREQUAL "https://${host}/updates/latest.json")
    message(FATAL_ERROR "${step}: the package names another host: ${endpoint}")
  endif()
endfunction()

make_key("${key_file}" first_id)
configure(log -S "${PROBE_SOURCE}" -B "${build}" -G "${GENERATOR}"
          "-DLUMENKILN_UPDATE_SIGNING_KEY_FILE=${key_file}" -DLUMENKILN_UPDATE_HOST=updates.example.test
          -DLUMENKILN_UPDATE_MAX_RELEASE_BYTES=1048576)
expect_embedded("first configure" "${log}" "${first_id}" "${key_file}" updates.example.test)

# A plain re-run on the build folder keeps every chosen value.
configure(log "${build}")
expect_embedded("re-configure" "${log}" "${first_id}" "${key_file}" updates.example.test)
file(READ "${build}/limits.txt" limit)
if(NOT limit STREQUAL "1048576")
  message(FATAL_ERROR "re-configure: the release limit went back to ${limit}")
endif()

# A new key in the same file: the build's automatic re-run embeds it.
make_key("${key_file}" second_id)
if(second_id STREQUAL first_id)
  message(FATAL_ERROR "two keys made with the same id")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" OUTPUT_VARIABLE log ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the build's re-run failed:\n${log}\n${err}")
endif()
expect_embedded("automatic re-run" "${log}" "${second_id}" "${key_file}" updates.example.test)

# Without a choice the committed key is used, and said to have no secret half.
configure(log -S "${PROBE_SOURCE}" -B "${WORK_DIR}/default" -G "${GENERATOR}")
if(NOT log MATCHES "Update-signing key id: [0-9A-F]+ \\(the committed key, which has no secret half\\)")
  message(FATAL_ERROR "the default configure did not name the committed key:\n${log}")
endif()

# A file that is not a minisign public key stops the configure.
file(WRITE "${WORK_DIR}/not-a-key.pub" "bm90IGEga2V5Cg==")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${PROBE_SOURCE}" -B "${WORK_DIR}/bad" -G "${GENERATOR}"
                "-DLUMENKILN_UPDATE_SIGNING_KEY_FILE=${WORK_DIR}/not-a-key.pub"
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0 OR NOT err MATCHES "does not hold a minisign public-key file")
  message(FATAL_ERROR "a file that is not a key was accepted (${rc}):\n${err}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
