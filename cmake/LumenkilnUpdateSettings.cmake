# The updater's build settings: the update server's host, the update-signing
# public key and the largest release file a download takes.
#
# They are ordinary cache settings, so a value given once with -D stays for
# every later configure of the build folder (a plain re-run of cmake, or the
# automatic one when the key file changes). The key id that the build embeds
# is printed on every configure, so that a release build shows which key it
# trusts.
#
# Sets, for the folders that build the program:
#   LUMENKILN_UPDATE_HOST           the host name
#   LUMENKILN_UPDATE_PUBKEY         the key file's text, as the package carries it
#   LUMENKILN_UPDATE_KEY_ID         the key's id as minisign prints it
#   LUMENKILN_UPDATE_MAX_RELEASE_BYTES  the release size limit

include_guard(GLOBAL)

set(LUMENKILN_UPDATE_COMMITTED_KEY_FILE "${CMAKE_CURRENT_LIST_DIR}/../updater/update-signing-key.pub")
cmake_path(NORMAL_PATH LUMENKILN_UPDATE_COMMITTED_KEY_FILE)

# The update server's host name. It makes both the one address the update
# check asks ("https://HOST/updates/latest.json") and the only host a download
# or a redirect may lead to, so the two cannot differ. The package's updater
# endpoint is built from the same value.
set(LUMENKILN_UPDATE_HOST "updates.lumenkiln.app" CACHE STRING
  "Host name of the update server (lower case, no port)")
if(NOT LUMENKILN_UPDATE_HOST MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "LUMENKILN_UPDATE_HOST must be a lower-case DNS name, not '${LUMENKILN_UPDATE_HOST}'")
endif()

# The committed key has no secret half: a release needs its own. Empty means
# the committed key, so a build folder keeps following it wherever it lives
# in the tree; the folders below see the file actually used.
set(LUMENKILN_UPDATE_SIGNING_KEY_FILE "" CACHE FILEPATH
  "base64 text of the minisign public-key file that update signatures are checked against (empty: the committed key)")
if(LUMENKILN_UPDATE_SIGNING_KEY_FILE STREQUAL "")
  set(LUMENKILN_UPDATE_SIGNING_KEY_FILE "${LUMENKILN_UPDATE_COMMITTED_KEY_FILE}")
endif()

set(LUMENKILN_UPDATE_MAX_RELEASE_BYTES 268435456 CACHE STRING
  "Largest release file (bytes) an update download takes; a longer one fails")
if(NOT LUMENKILN_UPDATE_MAX_RELEASE_BYTES MATCHES "^[1-9][0-9]*$" OR LUMENKILN_UPDATE_MAX_RELEASE_BYTES GREATER 17179869184)
  message(FATAL_ERROR
    "LUMENKILN_UPDATE_MAX_RELEASE_BYTES must be a positive number of bytes up to 16 GiB, not '${LUMENKILN_UPDATE_MAX_RELEASE_BYTES}'")
endif()

# Decodes standard base64 `text` into a list of byte values (0 to 255) in
# `out`; stops at the first "=". A character outside the alphabet is fatal.
function(lumenkiln_base64_bytes text out what)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(bytes "")
  set(bits 0)
  set(count 0)
  string(LENGTH "${text}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${what} is empty")
  endif()
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${text}" ${i} 1 c)
    if(c STREQUAL "=")
      break()
    endif()
    string(FIND "${alphabet}" "${c}" value)
    if(value LESS 0)
      message(FATAL_ERROR "${what} is not base64 text")
    endif()
    math(EXPR bits "((${bits} << 6) | ${value}) & 4095")
    math(EXPR count "${count} + 6")
    if(count GREATER_EQUAL 8)
      math(EXPR count "${count} - 8")
      math(EXPR byte "(${bits} >> ${count}) & 255")
      list(APPEND bytes ${byte})
    endif()
  endforeach()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Reads a key file as the package carries it and gives its minisign key id:
# the file is the base64 text of a minisign public-key file, whose second
# line is the base64 of "Ed", the 8-byte key id and the 32-byte key.
function(lumenkiln_update_key_id key_file out_text out_id)
  if(NOT EXISTS "${key_file}")
    message(FATAL_ERROR "LUMENKILN_UPDATE_SIGNING_KEY_FILE names no file: '${key_file}'")
  endif()
  file(READ "${key_file}" text)
  string(STRIP "${text}" text)
  set(what "the update-signing key file '${key_file}'")
  lumenkiln_base64_bytes("${text}" file_bytes "${what}")
  set(file_text "")
  foreach(byte IN LISTS file_bytes)
    if(byte EQUAL 10)
      string(APPEND file_text ";")
    elseif(byte EQUAL 13)
    elseif(byte GREATER 31 AND byte LESS 127 AND NOT byte EQUAL 59)
      string(ASCII ${byte} c)
      string(APPEND file_text "${c}")
    else()
      message(FATAL_ERROR "${what} does not hold a minisign public-key file")
    endif()
  endforeach()
  set(key_line "")
  list(LENGTH file_text lines)
  if(lines GREATER 1)
    list(GET file_text 1 key_line)
  endif()
  if(key_line STREQUAL "")
    message(FATAL_ERROR "${what} does not hold a minisign public-key file")
  endif()
  lumenkiln_base64_bytes("${key_line}" key_bytes "the key line of ${what}")
  list(LENGTH key_bytes key_length)
  list(SUBLIST key_bytes 0 2 algorithm)
  if(NOT key_length EQUAL 42 OR NOT algorithm STREQUAL "69;100")  # "Ed"
    message(FATAL_ERROR "${what} does not hold an Ed25519 minisign public key")
  endif()
  # minisign prints the id as a little-endian 64-bit number.
  set(id "")
  foreach(i RANGE 9 2 -1)
    list(GET key_bytes ${i} byte)
    math(EXPR high "${byte} >> 4")
    math(EXPR low "${byte} & 15")
    string(SUBSTRING "0123456789ABCDEF" ${high} 1 h)
    string(SUBSTRING "0123456789ABCDEF" ${low} 1 l)
    string(APPEND id "${h}${l}")
  endforeach()
  set(${out_text} "${text}" PARENT_SCOPE)
  set(${out_id} "${id}" PARENT_SCOPE)
endfunction()

lumenkiln_update_key_id("${LUMENKILN_UPDATE_SIGNING_KEY_FILE}" LUMENKILN_UPDATE_PUBKEY LUMENKILN_UPDATE_KEY_ID)
# A changed key file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMENKILN_UPDATE_SIGNING_KEY_FILE}")

cmake_path(ABSOLUTE_PATH LUMENKILN_UPDATE_SIGNING_KEY_FILE NORMALIZE OUTPUT_VARIABLE key_file_checked)
if(key_file_checked STREQUAL LUMENKILN_UPDATE_COMMITTED_KEY_FILE)
  set(key_origin "the committed key, which has no secret half")
else()
  set(key_origin "${LUMENKILN_UPDATE_SIGNING_KEY_FILE}")
endif()
message(STATUS "Update-signing key id: ${LUMENKILN_UPDATE_KEY_ID} (${key_origin})")
message(STATUS "Update host: ${LUMENKILN_UPDATE_HOST}")
unset(key_file_checked)
unset(key_origin)
